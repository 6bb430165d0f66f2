// The command table and the dispatcher of control lines.
#include "corvad/protocol/commands.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "corvad/base/config.h"
#include "corvad/base/control.h"
#include "corvad/base/reply_texts.h"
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
    {"USER", "<sp> username", command_user, session_state::connected, 0},
    {"PASS", "<sp> password", command_pass, session_state::user_given, 0},
    {"XPWD", "(returns cwd)", command_pwd, session_state::logged_in, 1},
    {"PWD", "(returns cwd)", command_pwd, session_state::logged_in, 0},
    {"TYPE", "<sp> type-code (A or I)", command_type, session_state::logged_in, 0},
    {"PORT", "<sp> h1,h2,h3,h4,p1,p2", command_port, session_state::logged_in, 0},
    {"EPRT", "<sp><d><net-prt><d><ip><d><tcp-prt><d>", command_eprt, session_state::logged_in, 1},
    {"PASV", "(returns address/port)", command_pasv, session_state::logged_in, 0},
    {"EPSV", "(returns address/post)", command_epsv, session_state::logged_in, 1},
    {"ALLO", "<sp> size", command_allo, session_state::logged_in, 1},
    {"STOR", "<sp> pathname", command_stor, session_state::logged_in, 0},
    {"APPE", "<sp> pathname", command_appe, session_state::logged_in, 1},
    {"RETR", "<sp> pathname", command_retr, session_state::logged_in, 0},
    {"LIST", "[<sp> pathname]", command_list, session_state::logged_in, 0},
    {"NLST", "[<sp> pathname]", command_nlst, session_state::logged_in, 0},
    {"SYST", "(returns system type)", command_syst, session_state::connected, 0},
    {"MDTM", "<sp> pathname", command_mdtm, session_state::logged_in, 1},
    {"XCWD", "<sp> pathname", command_cwd, session_state::logged_in, 1},
    {"CWD", "<sp> pathname", command_cwd, session_state::logged_in, 0},
    {"XCUP", "(up one directory)", command_cdup, session_state::logged_in, 1},
    {"CDUP", "(up one directory)", command_cdup, session_state::logged_in, 0},
    {"DELE", "<sp> pathname", command_dele, session_state::logged_in, 0},
    {"XMKD", "<sp> pathname", command_mkd, session_state::logged_in, 1},
    {"MKD", "<sp> pathname", command_mkd, session_state::logged_in, 0},
    {"XRMD", "<sp> pathname", command_rmd, session_state::logged_in, 1},
    {"RMD", "<sp> pathname", command_rmd, session_state::logged_in, 0},
    {"NOOP", "(no operation)", command_noop, session_state::logged_in, 0},
    {"RNFR", "<sp> pathname", command_rnfr, session_state::logged_in, 0},
    {"RNTO", "<sp> pathname", command_rnto, session_state::rename_pending, 0},
    {"REST", "<sp> byte-count", command_rest, session_state::logged_in, 1},
    {"SIZE", "<sp> pathname", command_size, session_state::logged_in, 1},
    {"QUIT", "(close control connection)", command_quit, session_state::connected, 0},
    {"HELP", "[<sp> command]", command_help, session_state::logged_in, 0},
    {"STAT", "<sp> pathname", command_stat, session_state::logged_in, 0},
    {"SITE", "<sp> string", command_site, session_state::logged_in, 0},
    {"FEAT", "(returns list of extensions)", command_feat, session_state::logged_in, 0},
    {"ADMIN_LOGIN", "(admin)", command_admin_login, session_state::connected, 0},
    {"MGET", "<sp> pathname", command_mget, session_state::logged_in, 0},
    {"MPUT", "<sp> pathname", command_mput, session_state::logged_in, 0},
    {nullptr, nullptr, nullptr, session_state::connected, 0},
};

// The count includes the null-name row that ends each walk of the table. A row added, dropped or
// moved also needs the same change in command_names.h, which repeats the names in this order.
static_assert(sizeof commands / sizeof commands[0] == 40, "39 commands and the end row");

namespace {

// Removes every byte below 0x20 (TAB included) and closes the gaps.
void remove_control_bytes(char *line)
{
    // `out` never passes `in`, so the line is compacted within its own buffer and the terminator
    // lands at or before the old one.
    char *out = line;
    // The unsigned cast keeps bytes from 0x80 up, as in UTF-8 file names; as signed chars they
    // would be negative and be dropped.
    for (const char *in = line; *in; ++in)
        if (static_cast<unsigned char>(*in) >= 0x20)
            *out++ = *in;
    *out = '\0';
}

// Names the missing step from the current state alone. That is enough because it runs only when
// the state is below what the row needs: from logged_in that can only be RNTO, the one row that
// asks for rename_pending.
void refuse_for_state()
{
    switch (login.state) {
    case session_state::connected: control_printf(REPLY_NEGATIVE, "503 USER expected."); return;
    case session_state::user_given: control_printf(REPLY_NEGATIVE, "503 PASS expected."); return;
    case session_state::logged_in: control_printf(REPLY_NEGATIVE, "503 RNFR before RNTO expected."); return;
    case session_state::rename_pending: return;  // no command needs more
    }
}

}  // namespace

// Runs at most one handler per line. The switch is tested before the state, so a disabled command
// is reported as disabled even before login. A result of 1 covers only these two refusals: an
// unknown command, or a handler that replied with an error, still gives 0.
int parsecmd(char *line)
{
    // Cleaning comes first so that the match, the argument and the echo of an unknown line all
    // work on the same bytes.
    remove_control_bytes(line);
    for (const command_entry *row = commands; row->name; ++row) {
        const size_t length = strlen(row->name);
        // No blank is needed behind the name: "LISTfoo" runs LIST with "foo". A line shorter than
        // the name does not match, as the comparison stops at its terminator.
        if (strncasecmp(line, row->name, length) != 0)
            continue;
        if (!command_allowed(row->name)) {
            control_printf(REPLY_NEGATIVE, "550 The command '%s' is disabled.", row->name);
            return 1;
        }
        // The argument points into the caller's buffer, so a handler that edits it edits `line`.
        // "CWD  /pub" yields "/pub"; a bare "PWD" yields an empty string, not null.
        char *argument = line + length;
        while (*argument == ' ' || *argument == '\t')
            ++argument;
        // Relies on the states being ordered from connected up to rename_pending. A higher state
        // also passes, so LIST still runs while a rename is pending.
        if (login.state < row->state_needed) {
            refuse_for_state();
            return 1;
        }
        // The handler sends its own reply. The call may not return: QUIT ends the process.
        row->function(argument);
        return 0;
    }
    // Reached only when no row matched, which includes an empty line.
    control_printf(REPLY_NEGATIVE, reply_text::UNKNOWN_COMMAND, line);
    return 0;
}

// Has the signature of command_function, so a table row can name it as its handler.
void command_not_implemented(char *)
{
    control_printf(REPLY_NEGATIVE, "502 Command not implemented.");
}
