// The status log /var/corvad.status: one line per connection, command line,
// reply and transfer error, shared by every session and kept small.
#include "corvad/base/statuslog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>

#include "common/gateway_root.h"
#include "corvad/base/limits.h"
#include "corvad/base/text.h"

// A descriptor, not a stream: ADMIN_LOG reads it at its own offsets, and a
// stream would cost every session its allocation and the C library's list
// of streams, pages that a fork of the listening process copies on write.
int statuslogforreading = -1;

namespace {

// The write descriptor, opened for appending, or -1.  Each entry is one
// write(2) of a whole line: appends of different sessions never mix.
int statuslog_fd = -1;
// The writer's process id, taken when the log is opened in the session
// process (every entry carries it; the C library no longer caches it).
int writer_pid = 0;

// Empties the file when it has reached the limit.  Sessions share the file:
// the size check and the emptying are one step under an exclusive lock, or a
// second session that also saw the full file would empty it again and erase
// the first one's new line.  Returns false when the log has to go off.
bool empty_when_full(int fd)
{
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            break;  // unlocked is still better than losing the entry
    }
    // The file is emptied through the open descriptor rather than reopened by
    // name, so this still works after the session has changed its root.
    struct stat st;
    bool ok = true;
    if (fstat(fd, &st) == 0 && st.st_size >= STATUSLOG_LIMIT) {
        ok = ftruncate(fd, 0) == 0;
        if (ok && statuslogforreading >= 0)
            lseek(statuslogforreading, 0, SEEK_SET);
    }
    flock(fd, LOCK_UN);
    return ok;
}

}  // namespace

void statuslog_open()
{
    const std::string path = gw::root_path("/var/corvad.status");
    statuslog_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    writer_pid = static_cast<int>(getpid());
    if (statuslogforreading < 0)
        statuslogforreading = open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

void statuslog_close()
{
    if (statuslog_fd >= 0) {
        close(statuslog_fd);
        statuslog_fd = -1;
    }
}

void corvad_statuslog(int type, int reply_class, const char *format, ...)
{
    if (statuslog_fd < 0)
        return;
    // A CR or LF from a command line or a host name would forge a second
    // entry for every reader of the file, an ESC drive their terminal.
    va_list args;
    va_start(args, format);
    const std::string shown = format_log_message(format, args);
    va_end(args);
    char line[LOG_MESSAGE_MAX + 1 + 32];
    const int length = snprintf(line, sizeof line, "%i %i %i %s\n", writer_pid,
                                static_cast<int>(static_cast<int8_t>(type)),
                                static_cast<int>(static_cast<int8_t>(reply_class)), shown.c_str());
    if (length <= 0)
        return;
    // Below the limit an entry only appends, which needs no lock; a full
    // file is emptied under the lock first.
    struct stat st;
    if (fstat(statuslog_fd, &st) == 0 && st.st_size >= STATUSLOG_LIMIT && !empty_when_full(statuslog_fd)) {
        statuslog_close();
        return;
    }
    const size_t size = std::min(static_cast<size_t>(length), sizeof line - 1);
    while (write(statuslog_fd, line, size) < 0 && errno == EINTR) {
    }
}
