// The status log /var/corvad.status: one line per connection, command line,
// reply and transfer error, shared by every session and kept small.
#include "corvad/base/statuslog.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>

#include "common/gateway_root.h"
#include "corvad/base/limits.h"
#include "corvad/base/text.h"

FILE *statuslogforreading = nullptr;

namespace {

FILE *statuslogforwriting = nullptr;

}  // namespace

void statuslog_open()
{
    const std::string path = gw::root_path("/var/corvad.status");
    statuslogforwriting = fopen(path.c_str(), "ae");
    if (!statuslogforreading)
        statuslogforreading = fopen(path.c_str(), "re");
}

void statuslog_close()
{
    if (statuslogforwriting) {
        fclose(statuslogforwriting);
        statuslogforwriting = nullptr;
    }
}

void corvad_statuslog(int type, int reply_class, const char *format, ...)
{
    if (!statuslogforwriting)
        return;
    char message[LOG_MESSAGE_MAX + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // A CR or LF from a command line or a host name would forge a second
    // entry for every reader of the file, an ESC drive their terminal.
    const std::string shown = mask_log_message(message);
    // Sessions share the file: the size check, the emptying and the write
    // are one step under an exclusive lock, or a second session that also saw
    // the full file would empty it again and erase the first one's new line.
    const int fd = fileno(statuslogforwriting);
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            break;  // unlocked is still better than losing the entry
    }
    // The file is emptied through the open descriptor rather than reopened by
    // name, so this still works after the session has changed its root.
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size >= STATUSLOG_LIMIT) {
        if (ftruncate(fd, 0) != 0) {
            flock(fd, LOCK_UN);
            fclose(statuslogforwriting);
            statuslogforwriting = nullptr;
            return;
        }
        if (statuslogforreading)
            rewind(statuslogforreading);
    }
    fprintf(statuslogforwriting, "%i %i %i %s\n", static_cast<int>(getpid()),
            static_cast<int>(static_cast<int8_t>(type)),
            static_cast<int>(static_cast<int8_t>(reply_class)), shown.c_str());
    fflush(statuslogforwriting);
    flock(fd, LOCK_UN);
}
