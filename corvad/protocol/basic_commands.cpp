// The commands of the control layer itself: USER, HELP, FEAT, the SITE
// dispatcher, and the small session commands SYST, NOOP, ALLO and QUIT.
#include "corvad/protocol/basic_commands.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "corvad/base/config.h"
#include "corvad/base/control.h"
#include "corvad/base/registry.h"
#include "corvad/base/reply_texts.h"
#include "corvad/base/session_state.h"
#include "corvad/base/text.h"
#include "corvad/protocol/command_table.h"
#include "corvad/protocol/login.h"
#include "corvad/protocol/site_commands.h"

namespace {

// SITE sub-commands, matched as prefixes with their trailing blank.
const command_entry site_commands[] = {
    {"chmod ", nullptr, site_chmod, session_state::connected, 0},
    {"chown ", nullptr, site_chown, session_state::connected, 0},
    {nullptr, nullptr, nullptr, session_state::connected, 0},
};

}  // namespace

void command_user(char *argument)
{
    if (login.state != session_state::connected) {
        control_printf(REPLY_NEGATIVE, "503 Username already given.");
        return;
    }
    mystrncpy(login.user, argument, USER_NAME_MAX);
    // ALIAS may come from the named user's (or its groups') sections.
    login.userinfo_set = true;
    const std::string alias = option_text(option::ALIAS);
    login.userinfo_set = false;
    if (!alias.empty())
        mystrncpy(login.user, alias.c_str(), USER_NAME_MAX);
    init_userinfo();
    expand_groups();
    login.state = session_state::user_given;
    control_printf(REPLY_POSITIVE, "331 Password please.");
}

void command_help(char *argument)
{
    if (!*argument) {
        control_printf(REPLY_POSITIVE, "214-The following commands are recognized.");
        for (const command_entry *row = commands; row->name; ++row)
            control_printf(REPLY_POSITIVE, "214-%s", row->name);
        control_printf(REPLY_POSITIVE, "214 End of help");
        return;
    }
    bool found = false;
    for (const command_entry *row = commands; row->name; ++row) {
        if (strcasecmp(row->name, argument) == 0) {
            control_printf(REPLY_POSITIVE, "214 Syntax: %s", row->syntax);
            found = true;
        }
    }
    if (!found)
        control_printf(REPLY_NEGATIVE, "502 Unknown command '%s'.", argument);
}

namespace {

// Feature lines that say more than the command's name.  A restart is given
// as a byte offset into the stream, and clients that follow RFC 3659 look
// for exactly "REST STREAM" before they resume.
constexpr struct {
    const char *name;
    const char *feature;
} feature_lines[] = {
    {"REST", "REST STREAM"},
};

const char *feature_line(const char *name)
{
    for (const auto &line : feature_lines)
        if (strcmp(line.name, name) == 0)
            return line.feature;
    return name;
}

}  // namespace

void command_feat(char *)
{
    control_printf(REPLY_POSITIVE, "211-Extensions supported:");
    for (const command_entry *row = commands; row->name; ++row)
        if (row->showinfeat)
            control_printf(REPLY_POSITIVE, " %s", feature_line(row->name));
    control_printf(REPLY_POSITIVE, "211 End");
}

void command_site(char *argument)
{
    if (!option_on(option::ENABLE_SITE)) {
        control_printf(REPLY_NEGATIVE, "550 SITE commands are disabled.");
        return;
    }
    for (const command_entry *row = site_commands; row->name; ++row) {
        const size_t length = strlen(row->name);
        if (strncasecmp(argument, row->name, length) == 0) {
            row->function(argument + length);
            return;
        }
    }
    if (strcasecmp(argument, "help") == 0) {
        control_printf(REPLY_POSITIVE, "211-Possible usages for SITE command:");
        control_printf(REPLY_POSITIVE, "211-site chmod <mask> <filename>");
        control_printf(REPLY_POSITIVE, "211-site chown <owner> <filename>");
        control_printf(REPLY_POSITIVE, "211 site md5 <filename>");
        return;
    }
    control_printf(REPLY_NEGATIVE, "550 Unknown command: 'SITE %s'.", argument);
}

void command_syst(char *)
{
    control_printf(REPLY_POSITIVE, "215 UNIX Type: L8");
}

void command_noop(char *)
{
    control_printf(REPLY_POSITIVE, reply_text::OK);
}

void command_allo(char *)
{
    control_printf(REPLY_POSITIVE, reply_text::OK);
}

void command_quit(char *)
{
    control_printf(REPLY_POSITIVE, "221 %s", option_text(option::QUIT_MSG));
    corvadutmp_end();
    exit(0);
}
