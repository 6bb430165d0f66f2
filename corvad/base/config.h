// The configuration file: its model, the option look-up and the SIGHUP re-read.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "corvad/base/account_record.h"
#include "corvad/base/config_options.h"

struct config_entry {
    std::string name;   // everything before the first '=' of the line
    std::string value;  // room for a re-read value of up to 255 characters
    unsigned line = 0;  // file line of the entry
};

struct config_directory {
    std::string path;
    std::vector<config_entry> entries;
    unsigned line = 0;  // file line of the directory start
};

// The body of a global, user or group section.
struct config_section {
    std::vector<config_entry> entries;
    std::vector<config_directory> directories;
    unsigned line = 0;  // file line of the section start
};

struct config_user {
    std::string name;
    config_section body;
};

struct config_group {
    std::vector<account_record> users;  // filled by expand_groups
    std::vector<group_record> groups;   // filled by expand_groups
    std::string members;                // the member list of the section line
    config_section body;
};

// What is wrong with a configuration line.
enum class config_problem_kind {
    unreadable,               // the file cannot be read (line 0)
    long_line,                // over 511 characters: the rest is a line of its own
    open_quote,               // a quote before '#' is not closed: the line is empty
    outside_section,          // a line outside any section
    unrecognised_section,     // a '{' line that opens no known section
    in_unrecognised_section,  // a line of such a section
    text_beside_brace,        // text on a line holding '}'
    no_equals,                // an entry line without '='
    blank_in_name,            // a blank in the option name (before '=')
    unknown_option,           // a name that no part of corvad reads
    repeated_option,          // the same option again in one list: the first counts
    unquoted_value,           // the value is not in double quotes: it is empty
    dropped_directory,        // a directory line without its closing quote
    in_dropped_directory,     // a line of such a sub-section
    nested_section,           // a section start inside a section body
    replaced,                 // an entry of a global section that a later one replaces
    group_without_options,    // a group section with options only in sub-sections
    bad_user_name,            // a user section whose name no user can have
    bad_value,                // a value that corvad reads otherwise than written
    stray_brace,              // a '}' that closes no section
    unclosed_section,         // the file ends inside a section
};

// A configuration line that corvad ignores or does not take as written.
struct config_problem {
    std::string file;
    unsigned line;             // from 1; 0 when the file itself cannot be read
    config_problem_kind kind;
    std::string reason;        // why, as a phrase for a log line
    std::string option;        // the option name as written, for problems of an entry
    std::string suggestion;    // for an unknown option: the known name nearest to it, or ""
};

extern std::string configpath;  // empty: no configuration file
extern config_section config_global;
extern std::vector<config_user> config_users;
extern std::vector<config_group> config_groups;

// Reads `configpath` into the model; ends the process with status 1 after a
// 421 reply when the file cannot be opened.
void config_init();
// The value of an option after the user, group and directory precedence, or
// "" when it is not set.  Never null; valid until the next re-read.  The
// program reads its options through the typed look-ups below.
const char *config_getoption(const char *option);

// The typed look-ups: each reads the option's row of the option table.
// The value as written, or the row's fallback when it is empty.
const char *option_text(option o);
// True when the option is set to a value that is not empty.
bool option_set(option o);
bool option_on(switch_option o);
// The value read in the row's base, within its bounds (what is outside
// them gives the row's replacement).
int32_t option_int(number_option o, option_read when = option_read::start);
// The value read in the row's base as a signed 32-bit number, unbounded.
int32_t option_int_as_read(number_option o);
// ALLOWCOMMAND_<command>: false when it switches the command off.
bool command_allowed(const char *command);
// Every line of the configuration file at `path` that corvad would ignore or
// not take as written, in file order, one problem per line; a single
// problem of line 0 when the file cannot be read.  Reads the file with the
// same parser as config_init and changes nothing.
std::vector<config_problem> config_check(const std::string &path);
// The problems of `configpath` found by the last config_init or re-read.
extern std::vector<config_problem> config_problems;
// Writes one text-log line for each of `config_problems`.
void config_log_problems();
// The SIGHUP re-read of eleven global options and the three numbers.
void Reread_Config_File();
// Fills the member accounts and groups of every group section, once.
void expand_groups();
void config_end();
// Applies UMASK (022 when empty or invalid).
void new_umask();

// The pieces of the parser, for tests and the re-read.
// Reads one line (at most 511 characters) with its comment removed and its
// leading blanks skipped; false at end of file.
bool config_read_line(FILE *file, std::string &line);
const config_entry *config_lookup(const std::vector<config_entry> &entries, const char *option);
const config_entry *config_lookup_dir(const std::vector<config_directory> &dirs, const char *option);
bool config_user_in_group(const config_group &group);

// The look-up of config_getoption for a given user, primary group and
// working directory, with where the value comes from (for corvadctl show).
struct config_query {
    std::string_view user;
    gid_t gid = 0;
    bool account_known = false;  // userinfo_set: user and group sections apply
    const char *cwd = nullptr;   // null: the process's working directory
};
struct config_source {
    const config_entry *entry = nullptr;  // null: not set anywhere
    const config_user *user_section = nullptr;
    const config_group *group_section = nullptr;  // neither: the global section
    const config_directory *directory = nullptr;  // the sub-section it lies in
};
config_source config_find(const config_query &query, const char *option);
const config_entry *config_lookup_dir_at(const std::vector<config_directory> &dirs, const char *option,
                                         const char *cwd, const config_directory **found);
bool config_user_in_group_of(const config_group &group, std::string_view who, gid_t gid);
