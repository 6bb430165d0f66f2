#include "corvad/base/print_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/unique_fd.h"
#include "corvad/base/control.h"

void print_file(int code, const char *path)
{
    if (!path || !*path)
        return;
    // Only a plain file, opened without blocking (a FIFO would wait for a
    // writer), and only its first MESSAGE_FILE_MAX bytes: /dev/zero or an
    // endless pipe must not hold the greeting for ever.
    gw::unique_fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return;
    struct stat st;
    FILE *file = nullptr;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !(file = fdopen(fd.get(), "r")))
        return;
    (void)fd.release();  // the stream owns it now
    char piece[MESSAGE_PIECE_MAX + 1];
    size_t sent = 0;
    while (fgets(piece, sizeof piece, file)) {
        size_t length = strlen(piece);
        sent += length;
        if (sent > MESSAGE_FILE_MAX)
            break;
        if (length > 0 && piece[length - 1] == '\n')
            piece[--length] = '\0';
        control_printf(REPLY_POSITIVE, "%i-%s", code, piece);
    }
    fclose(file);
}
