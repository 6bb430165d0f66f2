// SITE CHMOD and SITE CHOWN arguments, run on the fixed tree as its
// unprivileged owner.
//
// Input: the first byte chooses CHMOD (even) or CHOWN (odd), the rest is the
// argument.  CHOWN reads names from the account files of the fixed tree.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvad/protocol/accounts.h"
#include "corvad/protocol/paths.h"
#include "corvad/protocol/site_commands.h"
#include "fuzz_support.h"
#include "fuzz_tree.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string passwd =
        fuzz::scratch_file("passwd", "root:x:0:0::/:/bin/sh\nnobody:x:65534:65534::/:/bin/false\n"
                                     "long:x:4294967295:0::/:\nneg:x:-5:0::/:\n");
    const std::string group = fuzz::scratch_file("group", "root:x:0:\nnogroup:x:65534:\n");
    passwdfile = fopen(passwd.c_str(), "re");
    groupfile = fopen(group.c_str(), "re");
    if (!passwdfile || !groupfile)
        abort();
    (void)fuzz::tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const bool chown_it = fuzz::take_byte(rest) & 1;
    std::vector<char> argument(rest.begin(), rest.end());
    argument.push_back('\0');
    if (chdir((fuzz::tree() + "/own").c_str()) != 0)
        abort();
    corvad_cwd_init();
    rewind(passwdfile);
    rewind(groupfile);
    {
        fuzz::as_tree_user unprivileged;
        if (chown_it)
            site_chown(argument.data());
        else
            site_chmod(argument.data());
    }
    fuzz::tree_restore();
    return 0;
}
