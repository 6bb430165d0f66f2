// Follows the status log for ADMIN_LOG: each new complete entry is handed on once.
#include "corvad/protocol/admin_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// pread that retries after a signal; -1 on any other failure.
ssize_t pread_retry(int fd, char *buf, size_t len, off_t at)
{
    for (;;) {
        ssize_t n = pread(fd, buf, len, at);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// The file's size, or -1.
off_t file_size(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return -1;
    return st.st_size;
}

}  // namespace

int status_log_follower::start_at_end(int fd)
{
    off_t size = file_size(fd);
    if (size < 0)
        return -1;
    offset_ = size;
    mid_line_ = false;
    // Step back to the end of the last complete line, so that an entry being
    // written right now is handed out whole once it is complete.
    char buf[max_line];
    off_t from = size > off_t(sizeof buf) ? size - off_t(sizeof buf) : 0;
    ssize_t n = pread_retry(fd, buf, size_t(size - from), from);
    if (n <= 0)
        return n < 0 ? -1 : 0;
    for (ssize_t i = n; i > 0; --i) {
        if (buf[i - 1] == '\n') {
            offset_ = from + i;
            return 0;
        }
    }
    if (from == 0)
        offset_ = 0;
    else
        mid_line_ = true;
    return 0;
}

// Everything before offset_ was handed out as complete lines, so the byte at
// offset_ - 1 is a line feed unless the file was emptied and written again.
bool status_log_follower::seen_part_still_there(int fd, off_t size) const
{
    if (size < offset_)
        return false;
    if (offset_ == 0 || mid_line_)
        return true;
    char last;
    if (pread_retry(fd, &last, 1, offset_ - 1) != 1)
        return true;  // unreadable now: keep the place and try again later
    return last == '\n';
}

std::string status_log_follower::next(int fd)
{
    std::string out;
    off_t size = file_size(fd);
    if (size < 0)
        return out;
    if (!seen_part_still_there(fd, size)) {
        offset_ = 0;
        mid_line_ = false;
    }
    char buf[max_line];
    while (offset_ < size && out.size() < max_chunk) {
        size_t want = size_t(size - offset_) < sizeof buf ? size_t(size - offset_) : sizeof buf;
        ssize_t n = pread_retry(fd, buf, want, offset_);
        if (n <= 0)
            break;
        // Hand on whole lines only; the rest is read again next time, unless
        // a whole buffer holds no line feed at all.
        size_t take = size_t(n);
        const void *lf = memrchr(buf, '\n', take);
        if (lf)
            take = size_t(static_cast<const char *>(lf) - buf) + 1;
        else if (take < sizeof buf)
            break;
        out.append(buf, take);
        offset_ += off_t(take);
        mid_line_ = lf == nullptr;
    }
    return out;
}
