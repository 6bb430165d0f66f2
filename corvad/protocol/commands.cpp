// The command table and the dispatcher of control lines.
#include "corvad/protocol/commands.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "corvad/base/config.h"
#include "corvad/base/control.h"
#include "corvad/base/session_state.h"
#include "corvad/protocol/admin.h"
#include "corvad/protocol/basic_commands.h"
#include "corvad/protocol/dataconn.h"
#include "corvad/protocol/file_commands.h"
#include "corvad/protocol/login.h"
#include "corvad/protocol/transfer.h"

// Row order matters: the first row whose name is a prefix of the line wins,
// so XPWD precedes PWD and so on.
const command_entry commands[] = {
    {"USER", "<sp> username", command_user, STATE_CONNECTED, 0},
    {"PASS", "<sp> password", command_pass, STATE_USER, 0},
    {"XPWD", "(returns cwd)", command_pwd, STATE_LOGGED_IN, 1},
    {"PWD", "(returns cwd)", command_pwd, STATE_LOGGED_IN, 0},
    {"TYPE", "<sp> type-code (A or I)", command_type, STATE_LOGGED_IN, 0},
    {"PORT", "<sp> h1,h2,h3,h4,p1,p2", command_port, STATE_LOGGED_IN, 0},
    {"EPRT", "<sp><d><net-prt><d><ip><d><tcp-prt><d>", command_eprt, STATE_LOGGED_IN, 1},
    {"PASV", "(returns address/port)", command_pasv, STATE_LOGGED_IN, 0},
    {"EPSV", "(returns address/post)", command_epsv, STATE_LOGGED_IN, 1},
    {"ALLO", "<sp> size", command_allo, STATE_LOGGED_IN, 1},
    {"STOR", "<sp> pathname", command_stor, STATE_LOGGED_IN, 0},
    {"APPE", "<sp> pathname", command_appe, STATE_LOGGED_IN, 1},
    {"RETR", "<sp> pathname", command_retr, STATE_LOGGED_IN, 0},
    {"LIST", "[<sp> pathname]", command_list, STATE_LOGGED_IN, 0},
    {"NLST", "[<sp> pathname]", command_nlst, STATE_LOGGED_IN, 0},
    {"SYST", "(returns system type)", command_syst, STATE_CONNECTED, 0},
    {"MDTM", "<sp> pathname", command_mdtm, STATE_LOGGED_IN, 1},
    {"XCWD", "<sp> pathname", command_cwd, STATE_LOGGED_IN, 1},
    {"CWD", "<sp> pathname", command_cwd, STATE_LOGGED_IN, 0},
    {"XCUP", "(up one directory)", command_cdup, STATE_LOGGED_IN, 1},
    {"CDUP", "(up one directory)", command_cdup, STATE_LOGGED_IN, 0},
    {"DELE", "<sp> pathname", command_dele, STATE_LOGGED_IN, 0},
    {"XMKD", "<sp> pathname", command_mkd, STATE_LOGGED_IN, 1},
    {"MKD", "<sp> pathname", command_mkd, STATE_LOGGED_IN, 0},
    {"XRMD", "<sp> pathname", command_rmd, STATE_LOGGED_IN, 1},
    {"RMD", "<sp> pathname", command_rmd, STATE_LOGGED_IN, 0},
    {"NOOP", "(no operation)", command_noop, STATE_LOGGED_IN, 0},
    {"RNFR", "<sp> pathname", command_rnfr, STATE_LOGGED_IN, 0},
    {"RNTO", "<sp> pathname", command_rnto, STATE_RENAME, 0},
    {"REST", "<sp> byte-count", command_rest, STATE_LOGGED_IN, 1},
    {"SIZE", "<sp> pathname", command_size, STATE_LOGGED_IN, 1},
    {"QUIT", "(close control connection)", command_quit, STATE_CONNECTED, 0},
    {"HELP", "[<sp> command]", command_help, STATE_LOGGED_IN, 0},
    {"STAT", "<sp> pathname", command_stat, STATE_LOGGED_IN, 0},
    {"SITE", "<sp> string", command_site, STATE_LOGGED_IN, 0},
    {"FEAT", "(returns list of extensions)", command_feat, STATE_LOGGED_IN, 0},
    {"ADMIN_LOGIN", "(admin)", command_admin_login, STATE_CONNECTED, 0},
    {"MGET", "<sp> pathname", command_mget, STATE_LOGGED_IN, 0},
    {"MPUT", "<sp> pathname", command_mput, STATE_LOGGED_IN, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

static_assert(sizeof commands / sizeof commands[0] == 40, "39 commands and the end row");

namespace {

// Removes every byte below 0x20 (TAB included) and closes the gaps.
void remove_control_bytes(char *line)
{
    char *out = line;
    for (const char *in = line; *in; ++in)
        if (static_cast<unsigned char>(*in) >= 0x20)
            *out++ = *in;
    *out = '\0';
}

void refuse_for_state()
{
    switch (state) {
    case STATE_CONNECTED: control_printf(REPLY_NEGATIVE, "503 USER expected."); return;
    case STATE_USER: control_printf(REPLY_NEGATIVE, "503 PASS expected."); return;
    case STATE_LOGGED_IN: control_printf(REPLY_NEGATIVE, "503 RNFR before RNTO expected."); return;
    }
}

}  // namespace

int parsecmd(char *line)
{
    remove_control_bytes(line);
    for (const command_entry *row = commands; row->name; ++row) {
        const size_t length = strlen(row->name);
        if (strncasecmp(line, row->name, length) != 0)
            continue;
        if (!command_allowed(row->name)) {
            control_printf(REPLY_NEGATIVE, "550 The command '%s' is disabled.", row->name);
            return 1;
        }
        char *argument = line + length;
        while (*argument == ' ' || *argument == '\t')
            ++argument;
        if (state < row->state_needed) {
            refuse_for_state();
            return 1;
        }
        row->function(argument);
        return 0;
    }
    control_printf(REPLY_NEGATIVE, "500 Unknown command: \"%s\"", line);
    return 0;
}

void command_not_implemented(char *)
{
    control_printf(REPLY_NEGATIVE, "502 Command not implemented.");
}
