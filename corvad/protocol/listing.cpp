// Directory listings: the long listing line, the listing of a directory or
// pattern, and the groups whose files are not listed.
#include "corvad/protocol/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/unique_fd.h"
#include "corvad/base/config.h"
#include "corvad/base/limits.h"
#include "corvad/base/log.h"
#include "corvad/base/reply_texts.h"
#include "corvad/base/system_accounts.h"
#include "corvad/protocol/accounts.h"
#include "corvad/protocol/paths.h"

std::vector<gid_t> hidegroups;

namespace {

// "drwxr-x---": the type letter ('d' or '-') and the nine permission bits.
void permissions(const struct stat &st, char out[11])
{
    if (S_ISLNK(st.st_mode)) {
        std::memcpy(out, "lrwxrwxrwx", 11);
        return;
    }
    static constexpr struct {
        mode_t bit;
        char letter;
    } bits[] = {
        {S_IRUSR, 'r'}, {S_IWUSR, 'w'}, {S_IXUSR, 'x'},
        {S_IRGRP, 'r'}, {S_IWGRP, 'w'}, {S_IXGRP, 'x'},
        {S_IROTH, 'r'}, {S_IWOTH, 'w'}, {S_IXOTH, 'x'},
    };
    out[0] = S_ISDIR(st.st_mode) ? 'd' : '-';
    for (std::size_t i = 0; i < 9; ++i)
        out[i + 1] = (st.st_mode & bits[i].bit) ? bits[i].letter : '-';
    out[10] = '\0';
}

// The 12-character date: month, day and local time of day for this year (in
// UTC), else month, day and the calendar year in UTC.
void listing_date(time_t mtime, time_t now, char out[16])
{
    struct tm file_utc {};
    struct tm now_utc {};
    gmtime_r(&mtime, &file_utc);
    gmtime_r(&now, &now_utc);
    if (file_utc.tm_year == now_utc.tm_year) {
        struct tm local {};
        localtime_r(&mtime, &local);
        if (strftime(out, 16, "%b %e %H:%M", &local) == 0)
            out[0] = '\0';
        return;
    }
    // The calendar year: clients store what they read here as the date.
    if (strftime(out, 16, "%b %d  %Y", &file_utc) == 0)
        out[0] = '\0';
}

// The work of the expansion under way.  glob's directory callbacks carry no
// context of their own, and a session runs one expansion at a time.
struct glob_work {
    std::size_t budget = 0;
    std::size_t used = 0;
    bool cut = false;
};
glob_work current_glob;

// Past the budget a directory is not opened; glob passes over it as over one
// it may not read.
void *budget_opendir(const char *path)
{
    if (current_glob.used >= current_glob.budget) {
        current_glob.cut = true;
        errno = EACCES;
        return nullptr;
    }
    ++current_glob.used;
    return opendir(path);
}

// Past the budget a directory ends early; an entry is only counted as cut
// when there was one left to read.
struct dirent *budget_readdir(void *dir)
{
    struct dirent *entry = readdir(static_cast<DIR *>(dir));
    if (entry == nullptr)
        return nullptr;
    if (current_glob.used >= current_glob.budget) {
        current_glob.cut = true;
        return nullptr;
    }
    ++current_glob.used;
    return entry;
}

void budget_closedir(void *dir)
{
    closedir(static_cast<DIR *>(dir));
}

int budget_stat(const char *path, struct stat *st)
{
    return stat(path, st);
}

int budget_lstat(const char *path, struct stat *st)
{
    return lstat(path, st);
}

}  // namespace

bool listing_glob(const char *pattern, int flags, glob_t *matches, std::size_t budget)
{
    current_glob = glob_work{budget, 0, false};
    matches->gl_opendir = budget_opendir;
    matches->gl_readdir = budget_readdir;
    matches->gl_closedir = budget_closedir;
    matches->gl_stat = budget_stat;
    matches->gl_lstat = budget_lstat;
    glob(pattern, flags | GLOB_ALTDIRFUNC, nullptr, matches);
    return current_glob.cut;
}

bool can_open_for_reading(const char *path)
{
    return gw::unique_fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)).valid();
}

bool session_may_read(const char *path)
{
    return faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0;
}

void corvad_stat(const std::string &path, FILE *out, time_t now)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        fprintf(out, reply_text::STAT_ERROR_LINE, strerror(errno));
        return;
    }
    char perm[11];
    permissions(st, perm);

    std::string suffix;
    if (S_ISLNK(st.st_mode)) {
        char target[LINK_TARGET_MAX + 1];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        suffix = " -> ";
        if (n > 0)
            suffix.append(target, static_cast<std::size_t>(n));
    }

    char date[16];
    listing_date(st.st_mtime, now, date);
    std::string owner = mygetpwuid(st.st_uid, passwdfile).substr(0, 8);
    std::string group = mygetpwuid(st.st_gid, groupfile).substr(0, 8);
    fprintf(out, "%s %3i %-8s %-8s %llu %s %s%s\r\n", perm, static_cast<int>(st.st_nlink),
            owner.c_str(), group.c_str(), static_cast<unsigned long long>(st.st_size), date,
            path.c_str(), suffix.c_str());
}

std::string nlst_name(std::string_view sent, std::string_view match, std::string_view cwd)
{
    const size_t sent_slash = sent.rfind('/');
    const size_t match_slash = match.rfind('/');
    const std::string_view base = match.substr(match_slash == std::string_view::npos ? 0 : match_slash + 1);
    if (sent_slash == std::string_view::npos)
        return std::string(base);
    const std::string_view dir = sent.substr(0, sent_slash + 1);
    if (dir.find_first_of("*?[") == std::string_view::npos)
        return std::string(dir) + std::string(base);
    if (sent.front() != '/' && !cwd.empty()) {
        std::string prefix(cwd);
        if (prefix.back() != '/')
            prefix += '/';
        if (match.substr(0, prefix.size()) == prefix)
            return std::string(match.substr(prefix.size()));
    }
    return std::string(match);
}

void dirlist_entry(const std::string &path, FILE *out, bool long_format, std::string_view shown)
{
    struct stat st;
    if (!hidegroups.empty() && stat(path.c_str(), &st) == 0 &&
        std::find(hidegroups.begin(), hidegroups.end(), st.st_gid) != hidegroups.end())
        return;
    if (long_format) {
        corvad_stat(path, out);
        return;
    }
    if (!shown.empty()) {
        fprintf(out, "%.*s\r\n", static_cast<int>(shown.size()), shown.data());
        return;
    }
    std::string::size_type slash = path.rfind('/');
    fprintf(out, "%s\r\n", path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
}

void dirlist(const std::string &path, FILE *out, bool long_format, bool show_hidden,
             std::string_view sent)
{
    const bool show_unreadable = option_on(option::SHOW_NONREADABLE_FILES);
    if (path.find("/.") != std::string::npos && path.find('*') != std::string::npos)
        return;

    // A relative pattern is expanded in the process's working directory,
    // which must then be the session directory.
    if (!path.empty() && path.front() != '/' && !cwd_entered)
        return;

    glob_t matches{};
    bool in_directory = false;
    bool cut = false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A directory that cannot be entered lists nothing rather than the
        // directory the process happens to be in.
        if (chdir(path.c_str()) != 0)
            return;
        in_directory = true;
        cut = listing_glob("*", 0, &matches);
        if (show_hidden)
            cut |= listing_glob(".*", GLOB_APPEND, &matches);
    } else {
        cut = listing_glob(path.c_str(), 0, &matches);
        if (show_hidden && !path.empty() && path.front() == '*')
            cut |= listing_glob(".*", GLOB_APPEND, &matches);
    }
    // A cut listing is sent as far as it goes and ends as any other.
    if (cut)
        corvad_log("Listing of '%s' cut after %zu directory reads.\n", path.c_str(), GLOB_BUDGET);

    for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
        const char *match = matches.gl_pathv[i];
        if (!show_unreadable && !session_may_read(match))
            continue;
        if (in_directory || long_format || sent.empty())
            dirlist_entry(match, out, long_format);
        else
            dirlist_entry(match, out, long_format, nlst_name(sent, match, cwd_path));
    }
    globfree(&matches);
    if (in_directory)
        cwd_entered = chdir(cwd_path.c_str()) == 0;
}

void hidegroups_init()
{
    hidegroups.clear();
    std::string_view list = option_text(option::HIDE_GROUP);
    while (!list.empty()) {
        std::string piece(list.substr(0, list.find(',')));
        list.remove_prefix(std::min(list.size(), piece.size() + 1));
        if (piece.empty() || piece == "0")
            continue;
        unsigned long id = 0;
        if (piece.front() >= '0' && piece.front() <= '9')
            id = std::strtoul(piece.c_str(), nullptr, 10);
        if (id != 0)
            hidegroups.push_back(static_cast<gid_t>(id));
        else if (const std::optional<group_record> gr = group_by_name(piece.c_str()); gr && gr->gid != 0)
            hidegroups.push_back(gr->gid);  // not even by name is group 0 hidden
    }
}
