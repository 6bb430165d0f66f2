// The names of the options that corvad reads.  A new option is added here
// too, or the configuration check reports its lines as unknown.
#include "corvad/runtime/config_options.h"

#include <strings.h>

#include <cstring>

#include "corvad/protocol/commands.h"

namespace {

// Answers whether an option name is one that corvad knows, for checking configuration lines. A
// name is compared with this table first; failing that, it must be the ALLOWCOMMAND_ prefix
// followed by a name from the command table, so new commands are covered without an entry here.
constexpr const char *known_options[] = {
    "ADMIN_PASS",
    "ALIAS",
    "ALLOW_FXP",
    "ANONYMOUS_USER",
    "AUTH_ETCSHELLS",
    "AUTO_CHDIR",
    "BIND_TO_ADDR",
    "CHANGE_BUFSIZE",
    "CONTROL_TIMEOUT",
    "DATAPORT20",
    "DATA_TIMEOUT",
    "DENY_LOGIN",
    "DO_CHROOT",
    "ENABLE_SITE",
    "FILE_AUTH",
    "FILE_AUTH_USER",
    "GZ_UPLOAD",
    "HELLO_STRING",
    "HIDE_GROUP",
    "INITIAL_CHROOT",
    "LOGFILE",
    "MOTD_GLOBAL",
    "MOTD_USER",
    "OVERRIDE_IP",
    "PASSIVE_PORTS",
    "PATH_FTPUSERS",
    "PORT",
    "POST_WRITE_SCRIPT",
    "PRE_WRITE_SCRIPT",
    "QUIT_MSG",
    "RATIO",
    "RESOLVE_CLIENT_IP",
    "RESOLVE_UIDS",
    "ROOTDIR",
    "SHOW_NONREADABLE_FILES",
    "SYNC_UPLOADS",
    "UMASK",
    "USERLIMIT_GLOBAL",
    "USERLIMIT_HOST",
    "USERLIMIT_SINGLEUSER",
    "XFERBUFSIZE",
    "XFER_BUFSIZE",
    "XFER_DELAY",
};

// An array rather than a pointer, because the prefix length is taken with sizeof.
constexpr const char ALLOWCOMMAND[] = "ALLOWCOMMAND_";

}  // namespace

std::span<const char *const> config_option_names()
{
    return known_options;
}

bool config_known_option(const char *name)
{
    for (const char *known : known_options)
        if (strcasecmp(known, name) == 0)
            return true;
    // sizeof counts the terminating zero, so 14 - 1 gives the 13 characters to compare.
    const size_t prefix = sizeof ALLOWCOMMAND - 1;
    if (strncasecmp(name, ALLOWCOMMAND, prefix) != 0)
        return false;
    // The row with a null name ends the table. For "allowcommand_stor" the part compared is
    // "stor".
    for (const command_entry *row = commands; row->name; ++row)
        if (strcasecmp(row->name, name + prefix) == 0)
            return true;
    return false;
}
