// The options that corvad reads: their names, how each value is read and
// what applies when it is empty, so that a configuration line naming
// anything else, or a value that corvad does not take as written, can be
// reported.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// How corvad reads an option's value.
enum class option_kind {
    text,          // taken as written (paths, messages, lists)
    yes_on,        // "yes" (any case) turns it on; anything else is "no"
    yes_prefix_on, // a value beginning with "yes" turns it on
    no_off,        // "no" turns it off; anything else is "yes"
    do_chroot,     // "yes" or "no"; other text: system accounts yes, FILE_AUTH no
    timeout_300,   // seconds, C-style base; not above 0: 300
    timeout_100,   // seconds, C-style base; not above 0: 100
    xfer_bufsize,  // bytes, C-style base; negative: 9; 0 or above 1000000: 64000
    xferbufsize,   // bytes after a re-read; not above 0: 64000
    port,          // decimal port 1 to 65535; 0 or no number: the -p port or 21
    umask,         // octal; text without octal digits reads as 0
    number,        // a count, C-style base; no number reads as 0
    ipv4_or_any,   // dotted IPv4 address or "any"
    ipv4,          // dotted IPv4 address
    port_list,     // ports and ranges: "50000-50031,50040"
    hash,          // a password hash of the system's crypt ("$id$salt$hash")
    account,       // the name of a system account
};

struct option_row {
    const char *name;
    option_kind kind;
    const char *when_empty;  // what applies when the option is absent or empty
};

// Every option, in alphabetical order; ALLOWCOMMAND_<command> is one row
// whose name ends in '_'.
std::span<const option_row> config_option_rows();

// The row of `name` (without regard to case; ALLOWCOMMAND_ followed by a
// command of the command table gives the ALLOWCOMMAND_ row), or null.
const option_row *config_option_row(const char *name);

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

// The numbers of the session start, read as the session reads them.
int32_t option_timeout(const char *text, int32_t fallback);
int32_t option_xfer_bufsize(const char *text);
