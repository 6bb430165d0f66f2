// Directory listings: the long listing line, the listing of a directory or
// pattern, and the groups whose files are not listed.
#include "corvad/protocol/listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "corvad/runtime/accounts.h"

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
// UTC), else month, day and the ISO week-based year in UTC.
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
    if (strftime(out, 16, "%b %d  %G", &file_utc) == 0)
        out[0] = '\0';
}

}  // namespace

void corvad_stat(const std::string &path, FILE *out, time_t now)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        fprintf(out, "213-Error: %s.\n", strerror(errno));
        return;
    }
    char perm[11];
    permissions(st, perm);

    std::string suffix;
    if (S_ISLNK(st.st_mode)) {
        char target[256];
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
