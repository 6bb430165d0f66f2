// The configuration file: its model, the option look-up and the SIGHUP re-read.
#include "corvad/base/config.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "corvad/base/config_options.h"
#include "corvad/base/control.h"
#include "corvad/base/limits.h"
#include "corvad/base/log.h"
#include "corvad/base/session_state.h"
#include "corvad/base/system_accounts.h"
#include "corvad/base/text.h"

std::string configpath;
config_section config_global;
std::vector<config_user> config_users;
std::vector<config_group> config_groups;
std::vector<config_problem> config_problems;

namespace {


bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_empty_line(const std::string &line)
{
    return line.find_first_not_of("\r\n") == std::string::npos;
}

// Drops one blank directly before or after each brace.
std::string drop_brace_blanks(const std::string &line)
{
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const bool brace = c == '{' || c == '}';
        if (c == ' ' && i + 1 < line.size() && (line[i + 1] == '{' || line[i + 1] == '}'))
            continue;
        out += c;
        if (brace && i + 1 < line.size() && line[i + 1] == ' ')
            ++i;
    }
    return out;
}

config_entry parse_entry(const std::string &line)
{
    config_entry entry;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        entry.name = line;
        return entry;
    }
    entry.name = line.substr(0, eq);
    if (eq + 1 < line.size() && line[eq + 1] == '"') {
        const size_t start = eq + 2;
        size_t end = line.find('"', start);
        if (end == std::string::npos) {
            end = line.size();
            if (end > start && line[end - 1] == '\n')
                --end;
        }
        entry.value.reserve(end - start + REREAD_VALUE_MAX + 1);
        entry.value.assign(line, start, end - start);
    } else {
        entry.value.reserve(REREAD_VALUE_MAX + 1);
    }
    return entry;
}

// The entry of `option` in a section: the deepest matching directory
// sub-section first (its sub-section in `dir`), then the section's own.
const config_entry *lookup_section(const config_section &section, const char *option, const char *cwd,
                                   const config_directory **dir)
{
    if (const config_entry *hit = config_lookup_dir_at(section.directories, option, cwd, dir))
        return hit;
    return config_lookup(section.entries, option);
}


// What the reader saw of one piece of the file.
struct config_piece {
    bool line_end = false;     // the piece holds the end of its file line
    bool comment = false;      // a comment was cut off
    bool open_quote = false;   // a quote before '#' was not closed: emptied
};

// Reads up to 511 characters, removes the comment and skips leading blanks.
bool read_piece(FILE *file, std::string &line, config_piece &piece)
{
    char buf[CONFIG_LINE_MAX + 1] = {};
    if (!fgets(buf, sizeof buf, file))
        return false;
    // The zeroed buffer shows the line end even after a NUL byte.
    piece = config_piece{};
    piece.line_end = memchr(buf, '\n', CONFIG_LINE_MAX) != nullptr;
    char *start = buf;
    char *hash = strchr(start, '#');
    while (hash) {
        char *quote = strchr(start, '"');
        if (!quote || quote > hash) {
            *hash = '\0';
            piece.comment = true;
            break;
        }
        char *closing = strchr(quote + 1, '"');
        if (!closing) {
            piece.open_quote = true;
            line.clear();
            return true;
        }
        start = closing + 1;
        hash = strchr(start, '#');
    }
    const char *p = buf;
    while (is_blank(*p))
        ++p;
    line.assign(p);
    return true;
}

bool has_text_beside_brace(const std::string &line)
{
    return line.find_first_not_of(" \t\r\n}") != std::string::npos;
}

bool name_has_blank(const std::string &name)
{
    return name.find_first_of(" \t") != std::string::npos;
}

enum class section_kind { none, global, user, group };

// The section that a top-level line with its brace blanks dropped opens.
section_kind section_start(const std::string &line)
{
    if (strncasecmp(line.c_str(), "global{\n", 8) == 0)
        return section_kind::global;
    if (line.compare(0, 5, "user ") == 0)
        return section_kind::user;
    if (line.compare(0, 6, "group ") == 0)
        return section_kind::group;
    return section_kind::none;
}

struct config_model {
    config_section global;
    std::vector<config_user> users;
    std::vector<config_group> groups;
};

// The file lines that became entries and directory sub-sections of one
// section body, so that a later global section that replaces them can
// report them.
struct section_lines {
    std::vector<unsigned> entries;
    std::vector<unsigned> directories;  // directory lines and their entries
};

// Reads the file into a model with the rules of the format, and notes every
// line that the model does not take as written.
class config_parser {
public:
    config_parser(FILE *file, const std::string &path, std::vector<config_problem> &problems)
        : file_(file), path_(path), problems_(problems)
    {
    }

    void parse(config_model &model)
    {
        section_lines global_lines;
        std::string raw;
        // Lines of a section that was not recognised, and its nesting.
        unsigned skipped_since = 0;
        int skipped_depth = 0;
        while (next(raw)) {
            const bool opens = raw.find('{') != std::string::npos;
            if (!opens) {
                if (!is_empty_line(raw)) {
                    if (skipped_depth > 0)
                        note(config_problem_kind::in_unrecognised_section, "inside the unrecognised section of line " + std::to_string(skipped_since));
                    else if (raw.find('}') != std::string::npos)
                        note(config_problem_kind::stray_brace, "'}' closes no section");
                    else
                        note(config_problem_kind::outside_section, "outside any section");
                }
                if (raw.find('}') != std::string::npos && skipped_depth > 0)
                    --skipped_depth;
                continue;
            }
            const std::string line = drop_brace_blanks(raw);
            const unsigned at = line_;
            const section_kind kind = section_start(line);
            if (kind != section_kind::none)
                skipped_depth = 0;  // a section start is recognised wherever it stands
            if (kind == section_kind::global) {
                config_section body;
                section_lines lines;
                if (!read_section(body, true, &lines, 0))
                    unclosed(at);
                if (!body.entries.empty() || !body.directories.empty())
                    model.global.line = at;
                if (!body.entries.empty()) {
                    replaced(global_lines.entries, at);
                    model.global.entries = std::move(body.entries);
                    global_lines.entries = std::move(lines.entries);
                }
                if (!body.directories.empty()) {
                    replaced(global_lines.directories, at);
                    model.global.directories = std::move(body.directories);
                    global_lines.directories = std::move(lines.directories);
                }
            } else if (kind == section_kind::user) {
                config_user section;
                section.name = line.substr(5, line.find('{') - 5);
                section.body.line = at;
                if (section.name.empty())
                    note(config_problem_kind::bad_user_name, "a user section without a name: no user matches it");
                else if (name_has_blank(section.name))
                    note(config_problem_kind::bad_user_name, "the user name '" + section.name + "' holds a blank: no user matches it");
                if (!read_section(section.body, true, nullptr, 0))
                    unclosed(at);
                model.users.push_back(std::move(section));
            } else if (kind == section_kind::group) {
                config_group section;
                section.members = line.substr(6, line.find('{') - 6);
                section.body.line = at;
                if (!read_section(section.body, true, nullptr, 0))
                    unclosed(at);
                if (section.body.entries.empty() && !section.body.directories.empty())
                    note_at(at, config_problem_kind::group_without_options, "the group section has options only in directory sub-sections, "
                                "so the look-up passes it over");
                model.groups.push_back(std::move(section));
            } else {
                if (skipped_depth > 0)
                    note(config_problem_kind::in_unrecognised_section,
                         "inside the unrecognised section of line " + std::to_string(skipped_since));
                else
                    note(config_problem_kind::unrecognised_section, unrecognised(line));
                if (skipped_depth++ == 0)
                    skipped_since = at;
                if (line.find('}') != std::string::npos)
                    --skipped_depth;
            }
        }
        std::stable_sort(problems_.begin() + static_cast<long>(first_), problems_.end(),
                         [](const config_problem &a, const config_problem &b) { return a.line < b.line; });
    }

private:
    FILE *file_;
    const std::string &path_;
    std::vector<config_problem> &problems_;
    size_t first_ = problems_.size();
    unsigned line_ = 0;        // file line of the last piece
    bool line_ended_ = true;   // the last piece ended its file line
    config_piece piece_;

    bool next(std::string &line)
    {
        const bool continued = !line_ended_;
        if (!read_piece(file_, line, piece_))
            return false;
        if (!continued)
            ++line_;
        line_ended_ = piece_.line_end;
        if (continued)
            note(config_problem_kind::long_line, "longer than 511 characters: the rest is read as a line of its own");
        else if (piece_.open_quote)
            note(config_problem_kind::open_quote, "a double quote before '#' is not closed, so the whole line counts as empty");
        return true;
    }

    void note(config_problem_kind kind, const std::string &reason, const std::string &option = "")
    {
        note_at(line_, kind, reason, option);
    }

    // One problem per line: the first reason found is the one reported.
    void note_at(unsigned line, config_problem_kind kind, const std::string &reason,
                 const std::string &option = "")
    {
        for (size_t i = first_; i < problems_.size(); ++i)
            if (problems_[i].line == line)
                return;
        problems_.push_back({path_, line, kind, reason, option});
    }

    void unclosed(unsigned at)
    {
        note_at(at, config_problem_kind::unclosed_section,
                "the section is not closed: its '}' is missing at the end of the file");
    }

    void replaced(const std::vector<unsigned> &lines, unsigned by)
    {
        for (unsigned line : lines)
            note_at(line, config_problem_kind::replaced, "replaced by the global section of line " + std::to_string(by));
    }

    std::string unrecognised(const std::string &line) const
    {
        if (strncasecmp(line.c_str(), "global{", 7) == 0) {
            if (piece_.comment)
                return "a comment on the line of 'global {' hides its line end, so the section is not recognised";
            if (line.compare(7, std::string::npos, "\r\n") == 0)
                return "a CR before the line end of 'global {', so the section is not recognised";
            return "text after 'global {', so the section is not recognised";
        }
        if (strncasecmp(line.c_str(), "user ", 5) == 0 || strncasecmp(line.c_str(), "group ", 6) == 0)
            return "section keywords are lower case ('user', 'group'), so the section is not recognised";
        return "not a section start ('global {', 'user NAME {', 'group MEMBERS {'), so the section is skipped";
    }

    // Notes what an entry line does not give: a name that matches no
    // option, or a value that is not the one written.
    void check_entry(const config_entry &entry, const std::string &line,
                     std::vector<std::pair<std::string, unsigned>> &seen)
    {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            note(config_problem_kind::no_equals, "no '=': not an option line");
            return;
        }
        if (name_has_blank(entry.name)) {
            note(config_problem_kind::blank_in_name, "a blank in the option name '" + entry.name + "': no option matches it", entry.name);
            return;
        }
        const option_row *row = config_option_row(entry.name.c_str());
        if (!row || !config_known_option(entry.name.c_str())) {
            const std::string nearest = config_nearest_option(entry.name.c_str());
            note(config_problem_kind::unknown_option,
                 "unknown option '" + entry.name + "'" + (nearest.empty() ? "" : "; did you mean " + nearest + "?"),
                 entry.name);
            if (!problems_.empty() && problems_.back().line == line_)
                problems_.back().suggestion = nearest;
            return;
        }
        for (const auto &[name, at] : seen) {
            if (strcasecmp(name.c_str(), entry.name.c_str()) == 0) {
                note(config_problem_kind::repeated_option, "repeats " + entry.name + " of line " + std::to_string(at) + ": only the first counts",
                     entry.name);
                return;
            }
        }
        seen.emplace_back(entry.name, line_);
        const size_t rest = line.find_first_not_of("\r\n", eq + 1);
        if (rest != std::string::npos && line[eq + 1] != '"') {
            note(config_problem_kind::unquoted_value, "the value of " + entry.name + " is not in double quotes, so it is set to the empty value",
                 entry.name);
            return;
        }
        if (const std::string problem = config_value_problem(*row, entry.value); !problem.empty())
            note(config_problem_kind::bad_value, entry.name + " " + problem, entry.name);
    }

    // Parses a section body up to its closing brace.  A directory line whose
    // path lacks its closing quote opens a sub-section that is read and
    // dropped; `dropped_by` is that line while such a body is read.
    // Returns false when the file ends before the closing brace.
    bool read_section(config_section &section, bool allow_directories, section_lines *lines,
                      unsigned dropped_by)
    {
        std::vector<std::pair<std::string, unsigned>> seen;
        std::string line;
        while (next(line)) {
            if (line.find('}') != std::string::npos) {
                if (has_text_beside_brace(line))
                    note(config_problem_kind::text_beside_brace, "text beside '}': a line holding '}' only closes the section");
                return true;
            }
            if (is_empty_line(line))
                continue;
            if (dropped_by)
                note(config_problem_kind::in_dropped_directory, "inside the dropped directory sub-section of line " + std::to_string(dropped_by));
            const bool opens = line.find('{') != std::string::npos;
            if (allow_directories && opens && line.find("directory") != std::string::npos) {
                const unsigned at = line_;
                config_directory dir;
                dir.line = at;
                bool valid = true;
                const size_t open = line.find('"');
                if (open != std::string::npos) {
                    const size_t close = line.find('"', open + 1);
                    if (close == std::string::npos)
                        valid = false;
                    else
                        dir.path = line.substr(open + 1, close - open - 1);
                }
                if (!valid)
                    note(config_problem_kind::dropped_directory, "the directory path has no closing double quote, so the sub-section is dropped");
                config_section body;
                section_lines dir_lines;
                if (!read_section(body, false, &dir_lines, valid ? 0 : at))
                    unclosed(at);
                dir.entries = std::move(body.entries);
                if (valid) {
                    section.directories.push_back(std::move(dir));
                    if (lines) {
                        lines->directories.push_back(at);
                        lines->directories.insert(lines->directories.end(), dir_lines.entries.begin(),
                                                  dir_lines.entries.end());
                    }
                }
                continue;
            }
            if (opens)
                note(config_problem_kind::nested_section, allow_directories
                                                         ? "a section cannot open inside another one (its '}' is missing)"
                                                         : "directory sub-sections do not nest");
            section.entries.push_back(parse_entry(line));
            section.entries.back().line = line_;
            if (lines)
                lines->entries.push_back(line_);
            if (!opens)
                check_entry(section.entries.back(), line, seen);
        }
        return false;
    }
};

}  // namespace

bool config_read_line(FILE *file, std::string &line)
{
    config_piece piece;
    return read_piece(file, line, piece);
}

const config_entry *config_lookup(const std::vector<config_entry> &entries, const char *option)
{
    for (const config_entry &e : entries)
        if (strcasecmp(e.name.c_str(), option) == 0)
            return &e;
    return nullptr;
}

const config_entry *config_lookup_dir(const std::vector<config_directory> &dirs, const char *option)
{
    return config_lookup_dir_at(dirs, option, nullptr, nullptr);
}

const config_entry *config_lookup_dir_at(const std::vector<config_directory> &dirs, const char *option,
                                         const char *cwd, const config_directory **found)
{
    // The working directory is taken only when a sub-section holds the
    // option: most look-ups find none and need no system call.
    const bool held = std::any_of(dirs.begin(), dirs.end(), [option](const config_directory &dir) {
        return config_lookup(dir.entries, option) != nullptr;
    });
    if (!held)
        return nullptr;
    char buf[CONFIG_CWD_MAX + 1];
    if (!cwd) {
        if (!getcwd(buf, sizeof buf))
            return nullptr;
        cwd = buf;
    }
    std::string here = std::string(cwd) + "/";
    const config_entry *best = nullptr;
    long best_len = -1;
    for (const config_directory &dir : dirs) {
        const std::string prefix = dir.path + "/";
        if (here.compare(0, prefix.size(), prefix) != 0)
            continue;
        const config_entry *hit = config_lookup(dir.entries, option);
        if (hit && static_cast<long>(dir.path.size()) > best_len) {
            best = hit;
            best_len = static_cast<long>(dir.path.size());
            if (found)
                *found = &dir;
        }
    }
    return best;
}

bool config_user_in_group(const config_group &group)
{
    return config_user_in_group_of(group, login.user, login.userinfo.gid);
}

bool config_user_in_group_of(const config_group &group, std::string_view who, gid_t gid)
{
    for (const account_record &account : group.users)
        if (account.name == who)
            return true;
    for (const group_record &gr : group.groups) {
        if (gr.gid == gid)
            return true;
        for (const std::string &member : gr.members)
            if (member == who)
                return true;
    }
    return false;
}

void config_init()
{
    config_global = config_section{};
    config_users.clear();
    config_groups.clear();
    config_problems.clear();
    if (configpath.empty())
        return;
    FILE *file = fopen(configpath.c_str(), "re");
    if (!file) {
        control_printf(REPLY_NEGATIVE, "421 Unable to open configuration file.");
        exit(1);
    }
    config_model model;
    config_parser(file, configpath, config_problems).parse(model);
    fclose(file);
    config_global = std::move(model.global);
    config_users = std::move(model.users);
    config_groups = std::move(model.groups);
}

std::vector<config_problem> config_check(const std::string &path)
{
    std::vector<config_problem> problems;
    FILE *file = fopen(path.c_str(), "re");
    if (!file) {
        problems.push_back({path, 0, config_problem_kind::unreadable, std::string("cannot be read: ") + strerror(errno), ""});
        return problems;
    }
    config_model model;
    config_parser(file, path, problems).parse(model);
    fclose(file);
    return problems;
}

void config_log_problems()
{
    for (const config_problem &p : config_problems) {
        if (p.line == 0)
            corvad_log("Configuration file %s %s.\n", p.file.c_str(), p.reason.c_str());
        else
            corvad_log("Configuration file %s, line %u ignored: %s.\n", p.file.c_str(), p.line,
                       p.reason.c_str());
    }
}

const char *config_getoption(const char *option)
{
    const config_query query{login.user, login.userinfo.gid, login.userinfo_set, nullptr};
    const config_source source = config_find(query, option);
    return source.entry ? source.entry->value.c_str() : "";
}

const char *option_text(option o)
{
    const option_row &row = option_table::row(o);
    const char *value = config_getoption(row.name);
    return *value ? value : row.fallback;
}

bool option_set(option o)
{
    return *config_getoption(option_table::row(o).name) != '\0';
}

bool option_on(switch_option o)
{
    const option_row &row = option_table::row(o.id);
    return option_switch_value(row, config_getoption(row.name));
}

int32_t option_int(number_option o, option_read when)
{
    const option_row &row = option_table::row(o.id);
    return option_number_value(row, config_getoption(row.name), when);
}

int32_t option_int_as_read(number_option o)
{
    const option_row &row = option_table::row(o.id);
    return option_number(option_text(o.id), row.base);
}

bool command_allowed(const char *command)
{
    const option_row &row = option_table::row(option::ALLOWCOMMAND_);
    // Every command of the table fits; a longer one has no switch.
    char switch_name[64];
    const int length = snprintf(switch_name, sizeof switch_name, "%s%s", row.name, command);
    if (length < 0 || static_cast<size_t>(length) >= sizeof switch_name)
        return true;
    return option_switch_value(row, config_getoption(switch_name));
}

config_source config_find(const config_query &query, const char *option)
{
    config_source source;
    if (query.account_known) {
        for (const config_user &u : config_users) {
            if (u.name != query.user)
                continue;
            if ((source.entry = lookup_section(u.body, option, query.cwd, &source.directory))) {
                source.user_section = &u;
                return source;
            }
        }
        for (const config_group &g : config_groups) {
            if (g.body.entries.empty() || !config_user_in_group_of(g, query.user, query.gid))
                continue;
            if ((source.entry = lookup_section(g.body, option, query.cwd, &source.directory))) {
                source.group_section = &g;
                return source;
            }
        }
    }
    source.entry = lookup_section(config_global, option, query.cwd, &source.directory);
    if (!source.entry)
        source.directory = nullptr;
    return source;
}

void expand_groups()
{
    static bool expanded = false;
    if (expanded)
        return;
    expanded = true;
    for (config_group &g : config_groups) {
        size_t pos = 0;
        const std::string &list = g.members;
        while (pos <= list.size()) {
            size_t comma = list.find(',', pos);
            if (comma == std::string::npos)
                comma = list.size();
            std::string item = list.substr(pos, comma - pos);
            pos = comma + 1;
            // An item longer than a name can be names nothing and is dropped.
            if (item.empty() || item.size() > GROUP_MEMBER_MAX)
                continue;
            const bool is_group = item[0] == '@';
            if (is_group)
                item.erase(0, 1);
            const bool numeric = !item.empty() && isdigit(static_cast<unsigned char>(item[0]));
            const unsigned long id = numeric ? strtoul(item.c_str(), nullptr, 0) : 0;
            if (is_group) {
                std::optional<group_record> gr =
                    numeric ? group_by_id(static_cast<gid_t>(id)) : group_by_name(item.c_str());
                if (gr)
                    g.groups.push_back(std::move(*gr));
            } else {
                std::optional<account_record> pw =
                    numeric ? user_by_id(static_cast<uid_t>(id)) : user_by_name(item.c_str());
                if (pw)
                    g.users.push_back(std::move(*pw));
            }
        }
    }
}

void Reread_Config_File()
{
    // A line is taken for the first of these names that it holds anywhere,
    // value included, so the order counts.
    static constexpr option reread_options[] = {
        option::HELLO_STRING,     option::QUIT_MSG,         option::XFERBUFSIZE,
        option::DATA_TIMEOUT,     option::CONTROL_TIMEOUT,  option::USERLIMIT_GLOBAL,
        option::USERLIMIT_SINGLEUSER, option::USERLIMIT_HOST, option::DENY_LOGIN,
        option::XFER_DELAY,       option::GZ_UPLOAD,
    };
    if (configpath.empty())
        return;
    FILE *file = fopen(configpath.c_str(), "re");
    if (!file) {
        config_problems = config_check(configpath);
        return;
    }
    int sections_seen = 0;
    std::string line;
    while (config_read_line(file, line)) {
        if (line.find('{') != std::string::npos)
            ++sections_seen;
        if (sections_seen != 1)
            continue;
        const char *reread_name = nullptr;
        for (const option candidate : reread_options) {
            if (line.find(option_table::row(candidate).name) != std::string::npos) {
                reread_name = option_table::row(candidate).name;
                break;
            }
        }
        const size_t open = line.find('"');
        if (!reread_name || open == std::string::npos)
            continue;
        const size_t close = line.find('"', open + 1);
        const std::string value = line.substr(open + 1, close == std::string::npos
                                                            ? std::string::npos
                                                            : close - open - 1);
        // Only options the global section already had are updated, in place.
        config_entry *entry = const_cast<config_entry *>(config_lookup(config_global.entries, reread_name));
        if (entry && value.size() <= REREAD_VALUE_MAX)
            entry->value.assign(value);
    }
    fclose(file);
    config_problems = config_check(configpath);
    // XFERBUFSIZE, not XFER_BUFSIZE: see its row.
    opts.xfer_bufsize = option_int(option::XFERBUFSIZE, option_read::reread);
    opts.control_timeout = option_int(option::CONTROL_TIMEOUT, option_read::reread);
    opts.data_timeout = option_int(option::DATA_TIMEOUT, option_read::reread);
}

void config_end() {}

void new_umask()
{
    // A negative mask is logged and replaced by the fallback.
    if (option_int_as_read(option::UMASK) < 0)
        corvad_log("Error with umask value. Setting to 022.\n");
    umask(static_cast<mode_t>(option_int(option::UMASK)));
}
