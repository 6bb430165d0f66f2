// Definitions of the process-wide session state.
#include "corvad/base/session_state.h"

int state = STATE_CONNECTED;
char user[USER_NAME_MAX + 1];
account_record userinfo;
uint8_t userinfo_set = 0;

int16_t xfer_type = TYPE_BINARY;
uint64_t rest_offset = 0;
uint8_t pasv_mode = 0;
uint8_t epsv_all = 0;
int eprt_family = 1;
sockaddr_in sa;
sockaddr_in6 sa6;
gw::unique_fd pasvsock;
gw::unique_fd sock;

int socktype = AF_INET;
sockaddr_in name;
sockaddr_in6 name6;
sockaddr_in remotename;
sockaddr_in6 remotename6;
std::string remotehostname;

int control_timeout = 300;
int data_timeout = 100;
int xfer_bufsize = 64000;

std::string pre_write_script;
std::string post_write_script;

int iCheckMemCreate = 0;
int run_mode = RUN_INETD;
char **global_argv = nullptr;
