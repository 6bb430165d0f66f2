// The configuration file: its model, the option look-up and the SIGHUP re-read.
#include "corvad/runtime/config.h"

#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "corvad/protocol/control.h"
#include "corvad/runtime/log.h"
#include "corvad/runtime/session_state.h"
#include "corvad/runtime/text.h"

// Reads the configuration file into global, user and group sections and answers option look-ups
// from them. config_init fills the model, expand_groups then turns the member lists of group
// sections into accounts and groups, and config_getoption searches user, group and global sections
// in that order. Within a section, a directory block that covers the working directory goes before
// the plain entries, so an answer can change after a chdir. Reread_Config_File later overwrites a
// fixed set of global values in place and refreshes the buffer size and timeouts derived from
// them.
std::string configpath;
config_section config_global;
std::vector<config_user> config_users;
std::vector<config_group> config_groups;

namespace {

// Also sizes the buffer for the working directory. A longer line in the file is not rejected:
// fgets returns its remainder as the next line.
constexpr size_t LINE_MAX_CHARS = 511;
// A re-read may store a value of up to 255 characters in place.
constexpr size_t REREAD_VALUE_MAX = 255;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// True for an empty string as well, which is what config_read_line leaves of a line that held only
// a comment.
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

// Only a value that starts with a quote directly after the '=' is kept; anything else gives an
// empty value. PORT="21" becomes name PORT and value 21. A line without '=' becomes a name as it
// stands, line end included.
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
        // Without a closing quote the value runs to the end of the line, less the newline.
        if (end == std::string::npos) {
            end = line.size();
            if (end > start && line[end - 1] == '\n')
                --end;
        }
        // The spare room lets a re-read assign a new value without reallocating, so pointers that
        // config_getoption handed out earlier stay valid. Moving the entry into its vector keeps
        // this buffer; a copy need not keep the capacity.
        entry.value.reserve(end - start + REREAD_VALUE_MAX + 1);
        entry.value.assign(line, start, end - start);
    } else {
        entry.value.reserve(REREAD_VALUE_MAX + 1);
    }
    return entry;
}

// Parses a section body up to its closing brace.  A directory line whose path
// lacks its closing quote opens a sub-section that is read and dropped.
void config_read_section(FILE *file, config_section &section, bool allow_directories)
{
    std::string line;
    while (config_read_line(file, line)) {
        if (line.find('}') != std::string::npos)
            return;
        if (is_empty_line(line))
            continue;
        if (allow_directories && line.find("directory") != std::string::npos &&
            line.find('{') != std::string::npos) {
            // A directory line without any quote keeps an empty path. Its prefix in
            // config_lookup_dir is then "/", so it applies in every directory, but with the lowest
            // rank.
            config_directory dir;
            bool valid = true;
            const size_t open = line.find('"');
            if (open != std::string::npos) {
                const size_t close = line.find('"', open + 1);
                if (close == std::string::npos)
                    valid = false;
                else
                    dir.path = line.substr(open + 1, close - open - 1);
            }
            // The body is read even when the path is invalid, so that its lines and its closing
            // brace are not taken for those of the enclosing section. Passing false limits
            // directory blocks to one level.
            config_section body;
            config_read_section(file, body, false);
            dir.entries = std::move(body.entries);
            if (valid)
                section.directories.push_back(std::move(dir));
            continue;
        }
        section.entries.push_back(parse_entry(line));
    }
}

const config_entry *lookup_section(const config_section &section, const char *option)
{
    if (const config_entry *hit = config_lookup_dir(section.directories, option))
        return hit;
    return config_lookup(section.entries, option);
}

// getpwnam and getpwuid return storage that their next call may overwrite, so the texts must be
// copied before another look-up.
account_record copy_account(const passwd &pw)
{
    return account_record{pw.pw_name, pw.pw_passwd, pw.pw_uid, pw.pw_gid,
                          pw.pw_gecos ? pw.pw_gecos : "", pw.pw_dir, pw.pw_shell};
}

group_record copy_group(const group &gr)
{
    group_record copy{gr.gr_name, gr.gr_passwd ? gr.gr_passwd : "", gr.gr_gid, {}};
    for (char **m = gr.gr_mem; m && *m; ++m)
        copy.members.emplace_back(*m);
    return copy;
}

// Timeouts: a negative or zero value gives the default.
int timeout_or(int32_t value, int fallback)
{
    return value <= 0 ? fallback : value;
}

}  // namespace

// Cuts a comment at the first '#' outside quotes and drops leading blanks. In A="x#y" # note the
// first '#' lies between a pair of quotes, so the search restarts after the closing one and cuts
// at the second. The newline goes with the comment. Returns false only when fgets delivers
// nothing.
bool config_read_line(FILE *file, std::string &line)
{
    char buf[LINE_MAX_CHARS + 1];
    if (!fgets(buf, sizeof buf, file))
        return false;
    char *start = buf;
    char *hash = strchr(start, '#');
    while (hash) {
        char *quote = strchr(start, '"');
        if (!quote || quote > hash) {
            *hash = '\0';
            break;
        }
        char *closing = strchr(quote + 1, '"');
        // A '#' after a quote that never closes is ambiguous, so the whole line is given back as
        // empty. The result is still true, because false would end the caller's loop.
        if (!closing) {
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

const config_entry *config_lookup(const std::vector<config_entry> &entries, const char *option)
{
    for (const config_entry &e : entries)
        if (strcasecmp(e.name.c_str(), option) == 0)
            return &e;
    return nullptr;
}

// The longest matching path that holds the option wins. In /srv/ftp/pub, blocks for /srv (length
// 4) and /srv/ftp (length 8) both match; the second answers if it has the option, otherwise the
// first does. At equal length the earlier block stays. When getcwd fails, directory blocks are
// ignored.
const config_entry *config_lookup_dir(const std::vector<config_directory> &dirs, const char *option)
{
    if (dirs.empty())
        return nullptr;
    char cwd[LINE_MAX_CHARS + 1];
    if (!getcwd(cwd, sizeof cwd))
        return nullptr;
    // The slash added on both sides makes whole path components match: /srv/ftp does not cover
    // /srv/ftp2.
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
        }
    }
    return best;
}

// Relies on expand_groups having filled the two lists; before that nobody is a member. The primary
// gid is tested separately because the group database need not list a user among the members of
// his primary group.
bool config_user_in_group(const config_group &group)
{
    for (const account_record &account : group.users)
        if (account.name == user)
            return true;
    for (const group_record &gr : group.groups) {
        if (gr.gid == userinfo.gid)
            return true;
        for (const std::string &member : gr.members)
            if (member == user)
                return true;
    }
    return false;
}

// Starts from an empty model, so with no configpath every option reads as "". A file that cannot
// be opened ends the process after the 421 reply.
void config_init()
{
    config_global = config_section{};
    config_users.clear();
    config_groups.clear();
    if (configpath.empty())
        return;
    FILE *file = fopen(configpath.c_str(), "re");
    if (!file) {
        control_printf(REPLY_NEGATIVE, "421 Unable to open configuration file.");
        exit(1);
    }
    std::string raw;
    while (config_read_line(file, raw)) {
        if (raw.find('{') == std::string::npos)
            continue;
        const std::string line = drop_brace_blanks(raw);
        // The compared text includes the newline, so nothing may follow the brace. "global {"
        // matches because drop_brace_blanks has already removed the blank. Case is ignored here,
        // but not for "user " and "group ".
        if (strncasecmp(line.c_str(), "global{\n", 8) == 0) {
            config_section body;
            config_read_section(file, body, true);
            // A later global section replaces the entries of an earlier one as a whole, unless it
            // has none itself; directory blocks are treated likewise.
            if (!body.entries.empty())
                config_global.entries = std::move(body.entries);
            if (!body.directories.empty())
                config_global.directories = std::move(body.directories);
        } else if (line.compare(0, 5, "user ") == 0) {
            config_user section;
            section.name = line.substr(5, line.find('{') - 5);
            config_read_section(file, section.body, true);
            config_users.push_back(std::move(section));
        } else if (line.compare(0, 6, "group ") == 0) {
            config_group section;
            section.members = line.substr(6, line.find('{') - 6);
            config_read_section(file, section.body, true);
            config_groups.push_back(std::move(section));
        }
    }
    fclose(file);
}

// Never returns null: an option found nowhere gives "". The pointer leads into the stored entry,
// so a re-read can change the text behind it and config_init invalidates it. User and group
// sections count only once userinfo_set is 1.
const char *config_getoption(const char *option)
{
    if (userinfo_set == 1) {
        for (const config_user &u : config_users) {
            if (u.name != user)
                continue;
            if (const config_entry *hit = lookup_section(u.body, option))
                return hit->value.c_str();
        }
        for (const config_group &g : config_groups) {
            if (g.body.entries.empty() || !config_user_in_group(g))
                continue;
            if (const config_entry *hit = lookup_section(g.body, option))
                return hit->value.c_str();
        }
    }
    if (const config_entry *hit = lookup_section(config_global, option))
        return hit->value.c_str();
    return "";
}

// Must run after config_init has read the sections, and does its work once per process. For
// "alice,@50" the first pass takes "alice" and sets pos to 6; the second takes "@50", looks up gid
// 50 and sets pos to 10, past the length of 9, which ends the loop.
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
            if (item.empty() || item.size() > 63)
                continue;
            const bool is_group = item[0] == '@';
            if (is_group)
                item.erase(0, 1);
            const bool numeric = !item.empty() && isdigit(static_cast<unsigned char>(item[0]));
            // Base 0 also accepts hexadecimal with 0x and reads a leading 0 as octal, so 010 means
            // id 8.
            const unsigned long id = numeric ? strtoul(item.c_str(), nullptr, 0) : 0;
            if (is_group) {
                const group *gr = numeric ? getgrgid(static_cast<gid_t>(id)) : getgrnam(item.c_str());
                if (gr)
                    g.groups.push_back(copy_group(*gr));
            } else {
                const passwd *pw = numeric ? getpwuid(static_cast<uid_t>(id)) : getpwnam(item.c_str());
                if (pw)
                    g.users.push_back(copy_account(*pw));
            }
        }
    }
}

// Leaves user, group and directory values alone, and keeps all settings when the file cannot be
// opened.
void Reread_Config_File()
{
    static constexpr const char *reread_options[] = {
        "HELLO_STRING", "QUIT_MSG", "XFERBUFSIZE", "DATA_TIMEOUT", "CONTROL_TIMEOUT",
        "USERLIMIT_GLOBAL", "USERLIMIT_SINGLEUSER", "USERLIMIT_HOST", "DENY_LOGIN",
        "XFER_DELAY", "GZ_UPLOAD",
    };
    if (configpath.empty())
        return;
    FILE *file = fopen(configpath.c_str(), "re");
    if (!file)
        return;
    int sections_seen = 0;
    std::string line;
    while (config_read_line(file, line)) {
        if (line.find('{') != std::string::npos)
            ++sections_seen;
        // Every line with an opening brace counts as a section start, so only lines from the first
        // brace up to the second are used. A directory block inside the first section therefore
        // ends the re-read part as well.
        if (sections_seen != 1)
            continue;
        const char *option = nullptr;
        for (const char *candidate : reread_options) {
            if (line.find(candidate) != std::string::npos) {
                option = candidate;
                break;
            }
        }
        const size_t open = line.find('"');
        if (!option || open == std::string::npos)
            continue;
        const size_t close = line.find('"', open + 1);
        const std::string value = line.substr(open + 1, close == std::string::npos
                                                            ? std::string::npos
                                                            : close - open - 1);
        // Only options the global section already had are updated, in place.
        config_entry *entry = const_cast<config_entry *>(config_lookup(config_global.entries, option));
        // A longer value is skipped and the old one stays, since storing it could move the buffer.
        if (entry && value.size() <= REREAD_VALUE_MAX)
            entry->value.assign(value);
    }
    fclose(file);
    // Read through config_getoption, so a user or group value still goes before the global one
    // just stored.
    const int32_t bufsize = option_number(config_getoption("XFERBUFSIZE"), 0);
    xfer_bufsize = bufsize <= 0 ? 64000 : bufsize;
    control_timeout = timeout_or(option_number(config_getoption("CONTROL_TIMEOUT"), 10), 300);
    data_timeout = timeout_or(option_number(config_getoption("DATA_TIMEOUT"), 10), 100);
}

void config_end() {}

// Uses 022 when the option is missing or its number is negative; only the negative number is
// logged.
void new_umask()
{
    const char *text = config_getoption("UMASK");
    if (!*text) {
        umask(022);
        return;
    }
    const int32_t mask = option_number(text, 8);
    if (mask < 0) {
        corvad_log("Error with umask value. Setting to 022.\n");
        umask(022);
        return;
    }
    umask(static_cast<mode_t>(mask));
}
