// File transfer: TYPE, REST, RETR, STOR, APPE, MGET, MPUT, LIST and NLST.
#include "corvad/protocol/transfer.h"

#include "corvad/base/command_names.h"
#include "corvad/base/config.h"
#include "corvad/base/control.h"
#include "corvad/base/limits.h"
#include "corvad/base/log.h"
#include "corvad/base/registry.h"
#include "corvad/base/reply_texts.h"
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

// The pause of an upload when XFER_DELAY reads as negative.
constexpr unsigned UPLOAD_DELAY_FALLBACK = 500000;

void restart_control_timer()
{
    alarm(static_cast<unsigned>(opts.control_timeout));
}

void stop_control_timer()
{
    alarm(0);
}

bool ascii_mode()
{
    return xfer.xfer_type != transfer_type::TYPE_BINARY;
}

void close_data()
{
    xfer.sock.reset();
}

void close_transfer(gw::unique_fd &file)
{
    file.reset();
    close_data();
}

// The end of a data phase: the file and the data connection close, and the
// control timer runs again.
void end_data_phase(gw::unique_fd &file)
{
    close_transfer(file);
    restart_control_timer();
}

// The end of a transfer that the client aborted or that could not send: the
// descriptors close between "426" and "226", so the client has seen the
// data connection end before the last reply.
void reply_aborted(gw::unique_fd &file, const char *log_line)
{
    control_printf(REPLY_POSITIVE, reply_text::TRANSFER_ABORTED);
    close_transfer(file);
    control_printf(REPLY_POSITIVE, "226 Aborted.");
    corvad_log("%s", log_line);
    restart_control_timer();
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
    size_t cap = opts.xfer_bufsize > 0 ? static_cast<size_t>(opts.xfer_bufsize) : 1;
    return cap > TRANSFER_BLOCK_MAX ? TRANSFER_BLOCK_MAX : cap;
}

// The session as the transfer loops see it: the control connection through
// its one line reader, the session's signal-aware wait, and the block size
// with CHANGE_BUFSIZE.
class session_watch final : public corvad::xfer_watch {
public:
    explicit session_watch(size_t cap)
        : cap_(cap), share_(option_on(option::CHANGE_BUFSIZE))
    {
    }

    int control_fd() const override { return 0; }
    bool control_buffered() const override { return control_input_buffered(); }
    control control_input() override
    {
        // A control line that never ends must not hold the transfer for
        // ever: the control timer runs while it is read.
        restart_control_timer();
        const int r = check_abor(0);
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
    bool share_;
};

// Opens the file for reading without hanging on a FIFO that has no writer.
gw::unique_fd open_for_download(const std::string &path)
{
    gw::unique_fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.valid()) {
        const int flags = fcntl(fd.get(), F_GETFL);
        if (flags >= 0)
            fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// The file of a RETR, open for reading.  When there is none the reply and
// log line have been sent.
gw::unique_fd download_file(const char *filename)
{
    const std::string mapped = corvad_cwd_mappath(filename);
    if (mapped.empty()) {
        corvad_log("Memory error in sending file.\n");
        control_printf(REPLY_NEGATIVE, reply_text::UNKNOWN_SERVER_ERROR);
        return {};
    }
    gw::unique_fd fd = open_for_download(mapped);
    if (!fd.valid()) {
        const int e = errno;
        corvad_log("Error: '%s' while trying to receive file '%s'.\n", strerror(e), filename);
        control_printf(REPLY_NEGATIVE, reply_text::FILE_OPEN_ERROR, strerror(e));
        return fd;
    }
    struct stat st;
    if (fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        control_printf(REPLY_NEGATIVE, "550 Error: Is a directory.");
        return {};
    }
    return fd;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// True when `path` names something other than a plain file or a directory
// (a directory keeps the open's own error).
bool names_special_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// A failed write leaves what was there before: a file the upload created,
// or one that STOR without offset emptied, goes; an appended file is cut
// back to its former length; a restarted STOR keeps the file.
void undo_upload(upload_file &f, const std::string &path, bool append, bool keep)
{
    if (append && !f.created && ftruncate(f.fd.get(), f.former_size) != 0)
        corvad_log("Could not cut '%s' back after a failed append.\n", path.c_str());
    f.fd.reset();
    if (f.created || !keep)
        unlink(path.c_str());
}

// The outcomes of a download once its data connection is up, each with its
// clean-up, replies and log lines; an abort or a failed send ends the session.
void finish_download(gw::unique_fd &file, const char *filename, const corvad::send_outcome &out)
{
    switch (out.end) {
    case send_end::done:
    case send_end::read_failed:
        corvad_statuslog(STATUS_XFER_ERROR, 0, "FS read err %d:%d.\n", out.end == send_end::done ? 0 : -1,
                         out.end == send_end::done ? 0 : out.error);
        end_data_phase(file);
        xfer.rest_offset = 0;
        if (out.end == send_end::done) {
            control_printf(REPLY_POSITIVE, reply_text::TRANSFER_DONE);
            corvad_log("File transmission of '%s' successful.\n", filename);
        } else {
            control_printf(REPLY_NEGATIVE, reply_text::TRANSFER_ERROR, strerror(out.error));
        }
        return;
    case send_end::aborted:
        reply_aborted(file, "Client aborted file transmission.\n");
        exit(0);
    case send_end::send_failed:
        reply_aborted(file, "File transmission interrupted. Send failed.\n");
        exit(0);
    }
}

// An upload from the open of its file on.
struct upload {
    const char *filename;  // as the client sent it
    std::string mapped;
    bool append;
    bool keep;  // append or restart: what is there stays
    upload_file f;
};

// How an upload ended.
enum class upload_end {
    done,
    not_regular,    // refused: something other than a plain file is there
    open_failed,
    no_connection,  // open_dataconn has replied
    no_buffer,
    timeout,
    aborted,        // ABOR on the control connection
    control_line,   // another control line
    recv_failed,
    write_failed,
};

struct upload_result {
    upload_end end;
    int error;  // errno of a failure
};

upload_end from_loop(corvad::recv_end end)
{
    switch (end) {
    case recv_end::done:
        return upload_end::done;
    case recv_end::timeout:
        return upload_end::timeout;
    case recv_end::control:
        return upload_end::control_line;
    case recv_end::recv_failed:
        return upload_end::recv_failed;
    case recv_end::write_failed:
        return upload_end::write_failed;
    }
    return upload_end::recv_failed;
}

// The data phase of an upload: the data connection, the position, the
// block loop and the flush.  Nothing here replies but open_dataconn.
upload_result receive_upload(upload &u, unsigned delay)
{
    if (u.f.not_regular)
        return {upload_end::not_regular, 0};
    if (!u.f.fd.valid())
        return {upload_end::open_failed, errno};
    corvad_log("Client is storing file '%s'.\n", u.filename);
    if (open_dataconn() != 0)
        return {upload_end::no_connection, 0};
    const size_t cap = transfer_capacity();
    session_watch watch(cap);
    stop_control_timer();
    std::unique_ptr<char, decltype(&free)> buf(static_cast<char *>(malloc(cap)), &free);
    if (!buf)
        return {upload_end::no_buffer, 0};
    const off_t offset = static_cast<off_t>(xfer.rest_offset);
    xfer.rest_offset = 0;
    const int fd = u.f.fd.get();
    if (!u.keep && !u.f.created && ftruncate(fd, 0) != 0)
        return {upload_end::write_failed, errno};
    if (offset != 0 && lseek(fd, offset, SEEK_SET) != offset)
        return {upload_end::write_failed, errno};
    const corvad::recv_outcome out = corvad::receive_file(
        {fd, xfer.sock.get(), ascii_mode(), delay, opts.data_timeout, cap, buf.get()}, watch);
    if (out.end == recv_end::control) {
        restart_control_timer();  // bounds the read of an unfinished line
        return {check_abor(0) == 1 ? upload_end::aborted : upload_end::control_line, 0};
    }
    // "226" normally means the file is on the storage; SYNC_UPLOADS "no"
    // sends it once the last write returned, as the page cache has it.
    const bool sync_upload = option_on(option::SYNC_UPLOADS);
    if (out.end == recv_end::done && sync_upload && fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return {upload_end::write_failed, errno};  // the data never reached the disk
    return {from_loop(out.end), out.error};
}

// The outcomes of an upload, each with its clean-up, replies and log lines.
// The session goes on after a success or a refused special file; every
// other outcome ends it.  The post-write script runs for all but a failed
// write and a missing buffer.
void finish_upload(upload &u, const upload_result &r)
{
    bool post_script = true;
    bool goes_on = false;
    switch (r.end) {
    case upload_end::done:
        end_data_phase(u.f.fd);
        xfer.rest_offset = 0;
        control_printf(REPLY_POSITIVE, reply_text::TRANSFER_DONE);
        corvad_log("File transmission successful.\n");
        goes_on = true;
        break;
    case upload_end::not_regular:
        corvad_log("Error: 'Not a regular file' while trying to store file '%s'.\n", u.filename);
        control_printf(REPLY_NEGATIVE, "553 Error: Not a regular file.");
        goes_on = true;
        break;
    case upload_end::open_failed:
        corvad_log("Error: '%s' while trying to store file '%s'.\n", strerror(r.error), u.filename);
        control_printf(REPLY_NEGATIVE, reply_text::FILE_OPEN_ERROR, strerror(r.error));
        break;
    case upload_end::no_connection:
    case upload_end::control_line:
        close_transfer(u.f.fd);
        break;
    case upload_end::no_buffer:
        close_transfer(u.f.fd);
        corvad_log("Unable to create buffer to receive file.\n");
        control_printf(REPLY_NEGATIVE, "452 Error: low memory.");
        post_script = false;
        break;
    case upload_end::timeout:
        close_transfer(u.f.fd);
        control_printf(REPLY_NEGATIVE, "426 Kicked due to data transmission timeout.");
        corvad_log("Kicked due to data transmission timeout.\n");
        break;
    case upload_end::aborted:
        reply_aborted(u.f.fd, "Client aborted file transmission.\n");
        break;
    case upload_end::recv_failed:
        // Only what arrived is in the file.
        close_transfer(u.f.fd);
        control_printf(REPLY_POSITIVE, reply_text::TRANSFER_ABORTED);
        corvad_log("Receive error during upload: %s.\n", strerror(r.error));
        break;
    case upload_end::write_failed:
        // The file is put right before the reply, which then tells its state.
        close_data();
        undo_upload(u.f, u.mapped, u.append, u.keep);
        control_printf(REPLY_NEGATIVE, "452 Error: memory or disk space is not enough.");
        post_script = false;
        break;
    }
    if (post_script)
        run_write_script(opts.post_write_script, u.mapped);
    if (goes_on)
        return;
    if (r.end == upload_end::timeout)
        corvadutmp_end();
    exit(0);
}

}  // namespace

upload_file open_for_upload(const std::string &path, int mode, bool keep)
{
    const int flags = (mode & ~(O_CREAT | O_TRUNC)) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    upload_file f;
    for (int attempt = 0; attempt < 2 && !f.fd.valid(); ++attempt) {
        if (attempt == 1) {
            if (keep)
                break;
            unlink(path.c_str());
        }
        // Most uploads make new files: the create comes first, and only a
        // name that is taken already is opened as it is.
        f.fd.reset(open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
        f.created = f.fd.valid();
        if (!f.fd.valid() && errno == EEXIST)
            f.fd.reset(open(path.c_str(), flags));
        if (!f.fd.valid()) {
            const int open_error = errno;
            if (names_special_file(path)) {
                f.not_regular = true;
                return f;
            }
            errno = open_error;  // the look tells nothing when it fails
        }
    }
    if (!f.fd.valid())
        return f;
    // A file the exclusive create made is a new, empty plain file: only one
    // that was there already is looked at.
    if (!f.created) {
        struct stat st;
        if (fstat(f.fd.get(), &st) != 0) {
            f.fd.reset();  // keeps errno
            return f;
        }
        if (!S_ISREG(st.st_mode)) {
            f.fd.reset();
            f.not_regular = true;
            return f;
        }
        f.former_size = st.st_size;
    }
    // F_SETFL changes only the status flags, and the open set them all.
    fcntl(f.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return f;
}

void command_type(char *argument)
{
    const char c = argument[0];
    if (c == 'A' || c == 'a') {
        xfer.xfer_type = transfer_type::TYPE_ASCII;
        control_printf(REPLY_POSITIVE, "200 Transfer type changed to ASCII");
    } else if (c == 'I' || c == 'i') {
        xfer.xfer_type = transfer_type::TYPE_BINARY;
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
    xfer.rest_offset = rest_number(argument);
    control_printf(REPLY_POSITIVE, "350 Restarting at offset %llu.",
                   static_cast<unsigned long long>(xfer.rest_offset));
}

void command_retr(char *filename)
{
    const unsigned delay = transfer_delay(0, "Error getting XFER_DELAY in command_retr().\n");
    gw::unique_fd file = download_file(filename);
    if (!file.valid())
        return;
    corvad_log("Client is receiving file '%s'.\n", filename);
    if (open_dataconn() != 0)
        return;
    stop_control_timer();
    // A position that cannot be taken must not send the file from its
    // start: the client would append it at the offset it asked for.
    const off_t offset = static_cast<off_t>(xfer.rest_offset);
    xfer.rest_offset = 0;
    const bool positioned = offset == 0 || lseek(file.get(), offset, SEEK_SET) == offset;
    const int seek_errno = errno;
    const size_t cap = transfer_capacity();
    std::unique_ptr<char, decltype(&free)> buf(nullptr, &free);
    if (ascii_mode()) {
        buf.reset(static_cast<char *>(malloc(2 * cap + 1)));
        if (!buf) {
            end_data_phase(file);
            control_printf(REPLY_NEGATIVE, "553 An unknown error occured.");
            corvad_log("Memory error while trying to send file.");
            return;
        }
    }
    session_watch watch(cap);
    corvad::send_outcome out{send_end::read_failed, seek_errno, 0};
    if (positioned)
        out = corvad::send_file({file.get(), xfer.sock.get(), ascii_mode(), delay, cap, buf.get()}, watch);
    finish_download(file, filename, out);
}

void do_stor(const char *filename, int mode)
{
    std::string mapped = corvad_cwd_mappath(filename);
    if (mapped.empty()) {
        control_printf(REPLY_NEGATIVE, reply_text::UNKNOWN_SERVER_ERROR);
        return;
    }
    trim_filename(mapped);
    if (proc.iCheckMemCreate && !is_usb_path(mapped)) {
        control_printf(REPLY_NEGATIVE,
                       "553 Error: mapped %s. Only support write operation in USB storage device!",
                       mapped.c_str());
        exit(0);
    }
    run_write_script(opts.pre_write_script, mapped);
    const unsigned delay = transfer_delay(UPLOAD_DELAY_FALLBACK, "Error getting xfer_delay in do_stor().\n");
    if (!command_allowed(command_name("DELE")) && file_exists(mapped)) {
        corvad_log("Not allowed to over-write '%s'.\n", filename);
        control_printf(REPLY_NEGATIVE, "553 Error: Remote file is write protected.");
        return;
    }
    const bool append = (mode & O_APPEND) != 0;
    upload u{filename, std::move(mapped), append, append || xfer.rest_offset != 0, {}};
    u.f = open_for_upload(u.mapped, mode, u.keep);
    finish_upload(u, receive_upload(u, delay));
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
        if (word.size() == MGET_NAME_MAX) {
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
    FILE *out = fdopen(xfer.sock.get(), "w");
    if (out == nullptr) {
        const int e = errno;
        close_data();
        restart_control_timer();
        control_printf(REPLY_NEGATIVE, reply_text::TRANSFER_ERROR, strerror(e));
        return;
    }
    if (arg.empty())
        dirlist("*", out, long_format, show_hidden);
    else
        dirlist(corvad_cwd_mappath(arg), out, long_format, show_hidden, arg);
    xfer.sock.release();  // the stream owns it now
    fclose(out);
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
