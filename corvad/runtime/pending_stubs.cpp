// Stand-ins for functions the runtime calls before their real versions exist;
// each goes away when its real definition lands.
#include <cstdio>

#include "corvad/protocol/listing.h"
#include "corvad/protocol/paths.h"
#include "corvad/runtime/login.h"

FILE *passwdfile = nullptr;
FILE *groupfile = nullptr;

void init_userinfo() {}
void login_init() {}
void login_end() {}
void hidegroups_init() {}
void corvad_cwd_end() {}
