// File transfer: TYPE, REST, RETR, STOR, APPE, MGET, MPUT, LIST and NLST.
#include "corvad/protocol/transfer.h"

#include "corvad/base/command_names.h"
#include "corvad/base/config.h"
#include "corvad/base/control.h"
#include "corvad/base/log.h"
#include "corvad/base/registry.h"
#include "corvad/base/session_state.h"
#include "corvad/base/signals.h"
#include "corvad/base/statuslog.h"
#include "corvad/base/text.h"
#include "corvad/protocol/dataconn.h"
#include "corvad/protocol/file_commands.h"
#include "corvad/protocol/listing.h"
#include "corvad/protocol/paths.h"
#include "corvad/protocol/xfer_loop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using corvad::recv_end;
using corvad::send_end;

// The longest name of an MGET or MPUT list.
constexpr size_t NAME_MAX_LENGTH = 253;
// A block larger than this (XFERBUFSIZE after a re-read has no bound) is cut
// to it, so that twice a block still fits in memory sizes.
constexpr size_t BLOCK_LIMIT = 1u << 28;
// The pause of an upload when XFER_DELAY reads as negative.
constexpr unsigned UPLOAD_DELAY_FALLBACK = 500000;

void restart_control_timer()
{
    alarm(static_cast<unsigned>(control_timeout));
}

void stop_control_timer()
{
    alarm(0);
}

void close_data()
{
    if (sock >= 0)
        close(sock);
    sock = -1;
}

// XFER_DELAY in microseconds; a negative value gives `fallback` and the log
// line of the caller.
unsigned transfer_delay(unsigned fallback, const char *complaint)
{
    if (option_int_as_read(option::XFER_DELAY) < 0) {
        corvad_log("%s", complaint);
        return fallback;
    }
    return static_cast<unsigned>(option_int(option::XFER_DELAY));
}

// The block size of this transfer, taken when it starts: a re-read that
// changes xfer_bufsize meanwhile never outgrows the buffer.
size_t transfer_capacity()
{
    size_t cap = xfer_bufsize > 0 ? static_cast<size_t>(xfer_bufsize) : 1;
    return cap > BLOCK_LIMIT ? BLOCK_LIMIT : cap;
}

// The session as the transfer loops see it: the control connection through
// its one line reader, the session's signal-aware wait, and the block size
// with CHANGE_BUFSIZE.
class session_watch final : public corvad::xfer_watch {
public:
    session_watch(size_t cap, int file)
        : cap_(cap), file_(file), share_(option_on(option::CHANGE_BUFSIZE))
    {
    }

    int control_fd() const override { return 0; }
    bool control_buffered() const override { return control_input_buffered(); }
    control control_input() override
    {
        // A control line that never ends must not hold the transfer for
        // ever: the control timer runs while it is read.
        restart_control_timer();
        const int r = check_abor(0, file_, sock);
        if (r != 1)
            stop_control_timer();
        return r == 1 ? control::aborted : r < 0 ? control::closed : control::ignored;
    }
    size_t block_size() override
    {
        if (!share_)
            return cap_;
        return static_cast<size_t>(
            corvad::share_bufsize(corvadutmp_usercount("*"), static_cast<int>(cap_)));
    }
    int wait(pollfd *fds, nfds_t count, int timeout_ms) override
    {
        return signals_poll(fds, count, timeout_ms);
    }
    void signal_work() override { signals_dispatch(); }

private:
    size_t cap_;
    int file_;
    bool share_;
};

// Opens the file for reading without hanging on a FIFO that has no writer.
int open_for_download(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0)
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The upload's file and what was there before it.
struct upload_file {
    int fd = -1;               // always a plain file when open
    bool created = false;      // the upload made it
    bool not_regular = false;  // refused: a FIFO, a device or a socket is there
    off_t former_size = 0;
};

// True when `path` names something other than a plain file or a directory
// (a directory keeps the open's own error).
bool names_special_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Opens the upload's file.  An existing file is never truncated here: STOR
// without offset empties it only once the data connection is up.  STOR
// without offset may remove a file it cannot open and create it anew; an
// append or restart keeps what is there, so it never does.  The open does
// not block (a FIFO without a reader would hold the session), and anything
// but a plain file is refused and left where it is.
upload_file open_for_upload(const std::string &path, int mode, bool keep)
{
    const int flags = (mode & ~(O_CREAT | O_TRUNC)) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    upload_file f;
    for (int attempt = 0; attempt < 2 && f.fd < 0; ++attempt) {
        if (attempt == 1) {
            if (keep)
                break;
            unlink(path.c_str());
        }
        f.fd = open(path.c_str(), flags);
        if (f.fd < 0 && errno == ENOENT) {
            f.fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
            f.created = f.fd >= 0;
        }
        if (f.fd < 0 && names_special_file(path)) {
            f.not_regular = true;
            return f;
        }
    }
    if (f.fd < 0)
        return f;
    struct stat st;
    if (fstat(f.fd, &st) != 0) {
        const int e = errno;
        close(f.fd);
        f.fd = -1;
        errno = e;
        return f;
    }
    if (!S_ISREG(st.st_mode)) {
        close(f.fd);
        f.fd = -1;
        f.not_regular = true;
        return f;
    }
    f.former_size = st.st_size;
    fcntl(f.fd, F_SETFL, fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);
    return f;
}

// A failed write leaves what was there before: a file the upload created,
// or one that STOR without offset emptied, goes; an appended file is cut
// back to its former length; a restarted STOR keeps the file.
void undo_upload(const upload_file &f, const std::string &path, bool append, bool keep)
{
    if (append && !f.created && ftruncate(f.fd, f.former_size) != 0)
        corvad_log("Could not cut '%s' back after a failed append.\n", path.c_str());
    close(f.fd);
    if (f.created || !keep)
        unlink(path.c_str());
}

}  // namespace

void command_type(char *argument)
{
    const char c = argument[0];
    if (c == 'A' || c == 'a') {
        xfer_type = TYPE_ASCII;
        control_printf(REPLY_POSITIVE, "200 Transfer type changed to ASCII");
    } else if (c == 'I' || c == 'i') {
        xfer_type = TYPE_BINARY;
        control_printf(REPLY_POSITIVE, "200 Transfer type changed to BINARY");
    } else if (c == '\0') {
        control_printf(REPLY_NEGATIVE, "500 Type '' not supported.");
    } else {
        control_printf(REPLY_NEGATIVE, "500 Type '%c' not supported.", c);
    }
}

unsigned long long rest_number(std::string_view argument)
{
    constexpr unsigned long long largest = INT64_MAX;
    unsigned long long value = 0;
    for (const char c : argument) {
        if (c < '0' || c > '9')
            break;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (largest - digit) / 10)
            return largest;
        value = value * 10 + digit;
    }
    return value;
}

void command_rest(char *argument)
{
    rest_offset = rest_number(argument);
    control_printf(REPLY_POSITIVE, "350 Restarting at offset %llu.",
                   static_cast<unsigned long long>(rest_offset));
}

void command_retr(char *filename)
{
    const unsigned delay = transfer_delay(0, "Error getting XFER_DELAY in command_retr().\n");
    const std::string mapped = corvad_cwd_mappath(filename);
    if (mapped.empty()) {
        corvad_log("Memory error in sending file.\n");
        control_printf(REPLY_NEGATIVE, "553 An unknown error occured on the server.");
        return;
    }
    const int fd = open_for_download(mapped);
    if (fd < 0) {
        const int e = errno;
        corvad_log("Error: '%s' while trying to receive file '%s'.\n", strerror(e), filename);
        control_printf(REPLY_NEGATIVE, "553 Error: %s.", strerror(e));
        return;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        control_printf(REPLY_NEGATIVE, "550 Error: Is a directory.");
        return;
    }
    corvad_log("Client is receiving file '%s'.\n", filename);
    if (open_dataconn() != 0) {
        close(fd);
        return;
    }
    stop_control_timer();
    // A position that cannot be taken must not send the file from its
    // start: the client would append it at the offset it asked for.
    const off_t offset = static_cast<off_t>(rest_offset);
    rest_offset = 0;
    const bool positioned = offset == 0 || lseek(fd, offset, SEEK_SET) == offset;
    const int seek_errno = errno;

    const size_t cap = transfer_capacity();
    std::unique_ptr<char, decltype(&free)> buf(nullptr, &free);
    if (xfer_type != TYPE_BINARY) {
        buf.reset(static_cast<char *>(malloc(2 * cap + 1)));
        if (!buf) {
            control_printf(REPLY_NEGATIVE, "553 An unknown error occured.");
            corvad_log("Memory error while trying to send file.");
            close_data();
            close(fd);
            restart_control_timer();
            return;
        }
    }
    session_watch watch(cap, fd);
    corvad::send_outcome out{send_end::read_failed, seek_errno, 0};
    if (positioned)
        out = corvad::send_file({fd, sock, xfer_type != TYPE_BINARY, delay, cap, buf.get()}, watch);

    switch (out.end) {
    case send_end::done:
    case send_end::read_failed:
        corvad_statuslog(STATUS_XFER_ERROR, 0, "FS read err %d:%d.\n", out.end == send_end::done ? 0 : -1,
                         out.end == send_end::done ? 0 : out.error);
        close(fd);
        close_data();
        restart_control_timer();
        rest_offset = 0;
        if (out.end == send_end::done) {
            control_printf(REPLY_POSITIVE, "226 File transmission successful.");
            corvad_log("File transmission of '%s' successful.\n", filename);
        } else {
            control_printf(REPLY_NEGATIVE, "451 Error: %s.", strerror(out.error));
        }
        return;
    case send_end::aborted:
        // check_abor has closed both and replied.
        exit(0);
    case send_end::send_failed:
        close(fd);
        close_data();
        restart_control_timer();
        control_printf(REPLY_POSITIVE, "426 Transfer aborted.");
        control_printf(REPLY_POSITIVE, "226 Aborted.");
        corvad_log("File transmission interrupted. Send failed.\n");
        exit(0);
    }
}

void do_stor(const char *filename, int mode)
{
    std::string mapped = corvad_cwd_mappath(filename);
    if (mapped.empty()) {
        control_printf(REPLY_NEGATIVE, "553 An unknown error occured on the server.");
        return;
    }
    trim_filename(mapped);
    if (iCheckMemCreate && !is_usb_path(mapped)) {
        control_printf(REPLY_NEGATIVE,
                       "553 Error: mapped %s. Only support write operation in USB storage device!",
                       mapped.c_str());
        exit(0);
    }
    run_write_script(pre_write_script, mapped);
    const unsigned delay = transfer_delay(UPLOAD_DELAY_FALLBACK, "Error getting xfer_delay in do_stor().\n");
    // "226" normally means the file is on the storage; SYNC_UPLOADS "no"
    // sends it once the last write returned, as the page cache has it.
    const bool sync_upload = option_on(option::SYNC_UPLOADS);
    if (!command_allowed(command_name("DELE")) && file_exists(mapped)) {
        corvad_log("Not allowed to over-write '%s'.\n", filename);
        control_printf(REPLY_NEGATIVE, "553 Error: Remote file is write protected.");
        return;
    }
    const bool append = (mode & O_APPEND) != 0;
    const bool keep = append || rest_offset != 0;
    upload_file f = open_for_upload(mapped, mode, keep);
    if (f.not_regular) {
        corvad_log("Error: 'Not a regular file' while trying to store file '%s'.\n", filename);
        control_printf(REPLY_NEGATIVE, "553 Error: Not a regular file.");
        run_write_script(post_write_script, mapped);
        return;
    }
    if (f.fd < 0) {
        const int e = errno;
        corvad_log("Error: '%s' while trying to store file '%s'.\n", strerror(e), filename);
        control_printf(REPLY_NEGATIVE, "553 Error: %s.", strerror(e));
        run_write_script(post_write_script, mapped);
        exit(0);
    }
    corvad_log("Client is storing file '%s'.\n", filename);
    if (open_dataconn() != 0) {
        close(f.fd);
        run_write_script(post_write_script, mapped);
        exit(0);
    }
    const size_t cap = transfer_capacity();
    session_watch watch(cap, f.fd);
    stop_control_timer();
    std::unique_ptr<char, decltype(&free)> buf(static_cast<char *>(malloc(cap)), &free);
    if (!buf) {
        corvad_log("Unable to create buffer to receive file.\n");
        control_printf(REPLY_NEGATIVE, "452 Error: low memory.");
        close(f.fd);
        close_data();
        exit(0);
    }
    const off_t offset = static_cast<off_t>(rest_offset);
    rest_offset = 0;
    corvad::recv_outcome out{recv_end::write_failed, 0, 0};
    if (!keep && !f.created && ftruncate(f.fd, 0) != 0)
        out.error = errno;
    else if (offset != 0 && lseek(f.fd, offset, SEEK_SET) != offset)
        out.error = errno;
    else
        out = corvad::receive_file(
            {f.fd, sock, xfer_type != TYPE_BINARY, delay, data_timeout, cap, buf.get()}, watch);

    if (out.end == recv_end::done && sync_upload && fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) {
        // The data never reached the disk: the same as a failed write.
        out = {recv_end::write_failed, errno, out.bytes};
    }
    switch (out.end) {
    case recv_end::done:
        close(f.fd);
        close_data();
        restart_control_timer();
        rest_offset = 0;
        control_printf(REPLY_POSITIVE, "226 File transmission successful.");
        corvad_log("File transmission successful.\n");
        run_write_script(post_write_script, mapped);
        return;
    case recv_end::timeout:
        close_data();
        close(f.fd);
        control_printf(REPLY_NEGATIVE, "426 Kicked due to data transmission timeout.");
        corvad_log("Kicked due to data transmission timeout.\n");
        run_write_script(post_write_script, mapped);
        corvadutmp_end();
        exit(0);
    case recv_end::control:
        restart_control_timer();  // bounds the read of an unfinished line
        if (check_abor(0, f.fd, sock) != 1) {
            close(f.fd);
            close_data();
        }
        run_write_script(post_write_script, mapped);
        exit(0);
    case recv_end::recv_failed:
        // Only what arrived is in the file.
        close(f.fd);
        close_data();
        control_printf(REPLY_POSITIVE, "426 Transfer aborted.");
        corvad_log("Receive error during upload: %s.\n", strerror(out.error));
        run_write_script(post_write_script, mapped);
        exit(0);
    case recv_end::write_failed:
        // The file is put right before the reply, which then tells its state.
        close_data();
        undo_upload(f, mapped, append, keep);
        control_printf(REPLY_NEGATIVE, "452 Error: memory or disk space is not enough.");
        exit(0);
    }
}

void command_stor(char *argument)
{
    do_stor(argument, O_WRONLY | O_CREAT | O_TRUNC);
}

void command_appe(char *argument)
{
    do_stor(argument, O_WRONLY | O_CREAT | O_APPEND);
}

name_list split_names(std::string_view argument)
{
    name_list list;
    std::string word;
    // Bytes of 0x80 and above are part of names (UTF-8 "café.jpg").
    for (const char c : argument) {
        if (c == ' ') {
            if (!word.empty())
                list.names.push_back(std::move(word));
            word.clear();
            continue;
        }
        if (word.size() == NAME_MAX_LENGTH) {
            list.too_long = true;
            return list;
        }
        word += c;
    }
    if (!word.empty())
        list.names.push_back(std::move(word));
    return list;
}

namespace {

// MGET and MPUT: the whole download or STOR for each name in turn.
void for_each_name(const char *argument, void (*each)(char *))
{
    name_list list = split_names(argument);
    if (list.names.empty() && !list.too_long) {
        control_printf(REPLY_NEGATIVE, "501 No file name given.");
        return;
    }
    for (std::string &n : list.names)
        each(n.data());
    if (list.too_long)
        corvad_log("Error: Filename in '%s' too long.\n", argument);
}

}  // namespace

void command_mget(char *argument)
{
    for_each_name(argument, command_retr);
}

void command_mput(char *argument)
{
    for_each_name(argument, command_stor);
}

void do_list(const char *argument, bool long_format)
{
    std::string_view arg = argument;
    bool show_hidden = false;
    if (!arg.empty() && arg.front() == '-') {
        const size_t blank = arg.find(' ');
        const std::string_view options = arg.substr(0, blank);
        show_hidden = options.find('a') != std::string_view::npos;
        arg = blank == std::string_view::npos ? std::string_view() : arg.substr(blank + 1);
    }
    if (open_dataconn() != 0)
        return;
    stop_control_timer();
    FILE *out = fdopen(sock, "w");
    if (out == nullptr) {
        const int e = errno;
        close_data();
        restart_control_timer();
        control_printf(REPLY_NEGATIVE, "451 Error: %s.", strerror(e));
        return;
    }
    if (arg.empty())
        dirlist("*", out, long_format, show_hidden);
    else
        dirlist(corvad_cwd_mappath(arg), out, long_format, show_hidden, arg);
    fclose(out);
    sock = -1;
    restart_control_timer();
    control_printf(REPLY_POSITIVE, "226 Directory list has been submitted.");
}

void command_list(char *argument)
{
    do_list(argument, true);
}

void command_nlst(char *argument)
{
    do_list(argument, false);
}
