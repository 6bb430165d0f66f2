// The options that corvad reads, one row each: name, how the value is read,
// what applies when it is empty, and where it is read.  Code reads an option
// by its enumerator, so a mistyped name does not build; the configuration
// check and `corvadctl show` walk the same rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// How corvad reads an option's value.
enum class option_kind : uint8_t {
    text,              // taken as written (paths, messages, lists)
    yes_no,            // the other word than the default ("yes" or "no", any case)
                       // switches it; any other value is the default
    yes_prefix,        // a value beginning with "yes" (any case) turns it on
    do_chroot,         // "no" keeps the root at login; anything else changes it
    seconds,           // a number of seconds
    block_size,        // a transfer block size at the session start
    reread_block_size, // a transfer block size after a re-read
    port,              // a TCP port
    umask,             // an octal file-creation mask
    number,            // a count
    ipv4_or_any,       // dotted IPv4 address or "any"
    ipv4,              // dotted IPv4 address
    port_list,         // ports and ranges: "50000-50031,50040"
    hash,              // a password hash of the system's crypt ("$id$salt$hash")
    account,           // the name of a system account
};

// Every option, in the order of the rows below.  ALLOWCOMMAND_ stands for
// the switches ALLOWCOMMAND_<command> of the commands of the command table.
enum class option : uint8_t {
    ADMIN_PASS,
    ALIAS,
    ALLOWCOMMAND_,
    ALLOW_FXP,
    ANONYMOUS_USER,
    AUTH_ETCSHELLS,
    AUTO_CHDIR,
    BIND_TO_ADDR,
    CHANGE_BUFSIZE,
    CONTROL_TIMEOUT,
    DATAPORT20,
    DATA_TIMEOUT,
    DENY_LOGIN,
    DO_CHROOT,
    ENABLE_SITE,
    FILE_AUTH,
    FILE_AUTH_USER,
    GZ_UPLOAD,
    HELLO_STRING,
    HIDE_GROUP,
    INITIAL_CHROOT,
    LOGFILE,
    MOTD_GLOBAL,
    MOTD_USER,
    OVERRIDE_IP,
    PASSIVE_PORTS,
    PATH_FTPUSERS,
    PORT,
    POST_WRITE_SCRIPT,
    PRE_WRITE_SCRIPT,
    QUIT_MSG,
    RATIO,
    RESOLVE_CLIENT_IP,
    RESOLVE_UIDS,
    ROOTDIR,
    SHOW_NONREADABLE_FILES,
    SYNC_UPLOADS,
    UMASK,
    USERLIMIT_GLOBAL,
    USERLIMIT_HOST,
    USERLIMIT_SINGLEUSER,
    XFERBUFSIZE,
    XFER_BUFSIZE,
    XFER_DELAY,
};

struct option_row {
    option id;
    const char *name;
    option_kind kind;
    // The value that applies when the option is absent or empty: a read of
    // an empty option reads this text instead.
    const char *fallback;
    const char *read_by;  // where corvad reads it
    // What applies when empty, in words, where the fallback alone does not
    // say it; null: the fallback itself.
    const char *when_empty = nullptr;
    // Numbers: the base of the session's read (0: decimal, hexadecimal after
    // 0x, octal after a leading 0) and of the SIGHUP re-read, the values
    // taken as written, and what a negative value becomes (null: the
    // fallback).  Any other value outside the bounds gives the fallback.
    int8_t base = 10;
    int8_t reread_base = 10;
    int32_t low = 0;
    int32_t high = INT32_MAX;
    const char *negative = nullptr;
};

namespace option_table {

using enum option_kind;

// One row per line, so that additions do not collide.
inline constexpr option_row rows[] = {
    {option::ADMIN_PASS, "ADMIN_PASS", hash, "", "ADMIN_LOGIN", "administrative login disabled"},
    {option::ALIAS, "ALIAS", text, "", "USER", "none"},
    {option::ALLOWCOMMAND_, "ALLOWCOMMAND_", yes_no, "yes", "every command; uploads read ALLOWCOMMAND_DELE too", "allowed"},
    {option::ALLOW_FXP, "ALLOW_FXP", yes_prefix, "no", "PORT, EPRT, PASV, EPSV"},
    {option::ANONYMOUS_USER, "ANONYMOUS_USER", yes_no, "no", "login"},
    {option::AUTH_ETCSHELLS, "AUTH_ETCSHELLS", yes_no, "yes", "login", "check on"},
    {option::AUTO_CHDIR, "AUTO_CHDIR", text, "", "login", "none"},
    {option::BIND_TO_ADDR, "BIND_TO_ADDR", ipv4_or_any, "", "listener", "wildcard address"},
    {option::CHANGE_BUFSIZE, "CHANGE_BUFSIZE", yes_no, "no", "transfers"},
    {option::CONTROL_TIMEOUT, "CONTROL_TIMEOUT", seconds, "300", "session start; SIGHUP re-read", nullptr, 0, 10, 1},
    {option::DATAPORT20, "DATAPORT20", yes_no, "no", "login; active data connections"},
    {option::DATA_TIMEOUT, "DATA_TIMEOUT", seconds, "100", "session start; SIGHUP re-read", nullptr, 0, 10, 1},
    {option::DENY_LOGIN, "DENY_LOGIN", text, "", "login", "logins allowed"},
    {option::DO_CHROOT, "DO_CHROOT", do_chroot, "", "login", "change root (system accounts and FILE_AUTH users)"},
    {option::ENABLE_SITE, "ENABLE_SITE", yes_no, "yes", "SITE", "enabled"},
    {option::FILE_AUTH, "FILE_AUTH", text, "", "login", "system accounts"},
    {option::FILE_AUTH_USER, "FILE_AUTH_USER", account, "", "login", "FILE_AUTH users keep the server's ids"},
    {option::GZ_UPLOAD, "GZ_UPLOAD", text, "", "SIGHUP re-read only", "none"},
    {option::HELLO_STRING, "HELLO_STRING", text, "", "session start", "\"220 \" with nothing after it"},
    {option::HIDE_GROUP, "HIDE_GROUP", text, "", "listings", "none"},
    {option::INITIAL_CHROOT, "INITIAL_CHROOT", text, "", "session start; login", "no change of root"},
    {option::LOGFILE, "LOGFILE", text, "", "session start", "no text log"},
    {option::MOTD_GLOBAL, "MOTD_GLOBAL", text, "", "session start", "nothing sent"},
    {option::MOTD_USER, "MOTD_USER", text, "", "login", "nothing sent"},
    {option::OVERRIDE_IP, "OVERRIDE_IP", ipv4, "", "PASV", "the local address"},
    {option::PASSIVE_PORTS, "PASSIVE_PORTS", port_list, "", "PASV", "any free port"},
    {option::PATH_FTPUSERS, "PATH_FTPUSERS", text, "", "login", "no deny list"},
    // A PORT that reads as 0 gives the -p port before this fallback.
    {option::PORT, "PORT", port, "21", "listener", "the -p port, else 21", 10, 10, 1, 65535},
    {option::POST_WRITE_SCRIPT, "POST_WRITE_SCRIPT", text, "", "session start", "no script"},
    {option::PRE_WRITE_SCRIPT, "PRE_WRITE_SCRIPT", text, "", "session start", "no script"},
    {option::QUIT_MSG, "QUIT_MSG", text, "", "QUIT", "\"\""},
    {option::RATIO, "RATIO", text, "", "login", "none"},
    {option::RESOLVE_CLIENT_IP, "RESOLVE_CLIENT_IP", yes_no, "no", "session start"},
    {option::RESOLVE_UIDS, "RESOLVE_UIDS", yes_no, "no", "login"},
    {option::ROOTDIR, "ROOTDIR", text, "%h", "login", "\"%h\""},
    {option::SHOW_NONREADABLE_FILES, "SHOW_NONREADABLE_FILES", yes_no, "no", "listings"},
    {option::SYNC_UPLOADS, "SYNC_UPLOADS", yes_no, "yes", "uploads"},
    {option::UMASK, "UMASK", umask, "022", "login; change of directory", nullptr, 8, 8, 0},
    {option::USERLIMIT_GLOBAL, "USERLIMIT_GLOBAL", text, "", "SIGHUP re-read only", "none"},
    {option::USERLIMIT_HOST, "USERLIMIT_HOST", text, "", "SIGHUP re-read only", "none"},
    {option::USERLIMIT_SINGLEUSER, "USERLIMIT_SINGLEUSER", text, "", "SIGHUP re-read only", "none"},
    // Not a typo of XFER_BUFSIZE: the SIGHUP re-read sets the block size from
    // XFERBUFSIZE, without the upper bound, and a file that has only
    // XFER_BUFSIZE gets 64000 after a re-read.  Existing files rely on both
    // names, so neither is merged into the other.
    {option::XFERBUFSIZE, "XFERBUFSIZE", reread_block_size, "64000", "SIGHUP re-read", nullptr, 0, 0, 1},
    // A negative block size becomes 9 bytes, not the fallback.
    {option::XFER_BUFSIZE, "XFER_BUFSIZE", block_size, "64000", "session start", nullptr, 0, 0, 1, 1000000, "9"},
    // A negative pause is replaced by the transfer: 0 for downloads, 500000
    // for uploads, each with its log line.
    {option::XFER_DELAY, "XFER_DELAY", number, "0", "transfers", nullptr, 0, 0, 0},
};

constexpr bool rows_in_enum_order()
{
    for (size_t i = 0; i < std::size(rows); ++i)
        if (static_cast<size_t>(rows[i].id) != i)
            return false;
    return static_cast<size_t>(option::XFER_DELAY) + 1 == std::size(rows);
}
static_assert(rows_in_enum_order(), "one row per option, in the order of the enumerators");

constexpr const option_row &row(option o)
{
    return rows[static_cast<size_t>(o)];
}

constexpr bool is_switch(option_kind kind)
{
    return kind == yes_no || kind == yes_prefix || kind == do_chroot;
}

constexpr bool is_number(option_kind kind)
{
    return kind == seconds || kind == block_size || kind == reread_block_size || kind == port ||
           kind == umask || kind == number;
}

// Not constexpr: reached while the program is built, it stops the build at
// a read that does not fit the option's row.
void option_is_not_a_switch();
void option_is_not_a_number();

}  // namespace option_table

// An option that is read as a switch; anything else does not build.
struct switch_option {
    option id;
    consteval switch_option(option o) : id(o)
    {
        if (!option_table::is_switch(option_table::row(o).kind))
            option_table::option_is_not_a_switch();
    }
};

// An option that is read as a number; anything else does not build.
struct number_option {
    option id;
    consteval number_option(option o) : id(o)
    {
        if (!option_table::is_number(option_table::row(o).kind))
            option_table::option_is_not_a_number();
    }
};

// When a number is read: at the session start or by the SIGHUP re-read,
// which reads the two timeouts as plain decimal numbers.
enum class option_read : uint8_t { start, reread };

// Every row, in alphabetical order.
std::span<const option_row> config_option_rows();

// The row of `name` (without regard to case; ALLOWCOMMAND_ followed by a
// command of the command table gives the ALLOWCOMMAND_ row), or null.
const option_row *config_option_row(const char *name);

// What applies when the option is empty, in words.
const char *option_when_empty(const option_row &row);

// True when `name` (compared without regard to case) is an option that some
// part of corvad looks up: one of the table, or ALLOWCOMMAND_ followed by a
// command of the command table.
bool config_known_option(const char *name);

// The known option nearest to an unknown `name` (a few letters apart), or ""
// when none is near.
std::string config_nearest_option(const char *name);

// Empty when corvad takes `value` of `row` as written; otherwise why not,
// and what it uses instead.
std::string config_value_problem(const option_row &row, const std::string &value);

// How a written value is read, without the configuration: a switch on or
// off, a number in its row's base and bounds.  An empty value reads the
// row's fallback.
bool option_switch_value(const option_row &row, const char *written);
int32_t option_number_value(const option_row &row, const char *written,
                            option_read when = option_read::start);
