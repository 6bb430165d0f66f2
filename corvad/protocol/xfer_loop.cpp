// The block loops of downloads and uploads, over descriptors and a watch of the control connection.
#include "corvad/protocol/xfer_loop.h"

#include "corvad/protocol/ascii.h"

#include "common/fd_io.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvad {

int share_bufsize(long sessions, int bufsize)
{
    if (sessions <= 0)
        sessions = 1;
    const long size = bufsize / sessions;
    return size < 2 ? 2 : static_cast<int>(size);
}

namespace {

void pause_us(unsigned us)
{
    if (us == 0)
        return;
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The control side of a download: watched until its input ends.
class control_side {
public:
    explicit control_side(xfer_watch &w) : watch_(w), fd_(w.control_fd()) {}

    int fd() const { return fd_; }

    // Input waiting now (a read-ahead line or a readable socket).
    bool waiting() const
    {
        if (fd_ < 0)
            return false;
        if (watch_.control_buffered())
            return true;
        pollfd p{fd_, POLLIN, 0};
        int r;
        while ((r = poll(&p, 1, 0)) < 0 && errno == EINTR) {
        }
        return r > 0;
    }

    // Handles one control line; true when the client aborted.
    bool take()
    {
        switch (watch_.control_input()) {
        case xfer_watch::control::ignored:
            return false;
        case xfer_watch::control::aborted:
            return true;
        case xfer_watch::control::closed:
            fd_ = -1;
            return false;
        }
        return false;
    }

    // Handles the waiting input, if any; true when the client aborted.
    bool check() { return waiting() && take(); }

    xfer_watch &watch() { return watch_; }

private:
    xfer_watch &watch_;
    int fd_;
};

enum class wait_end { ready, aborted, failed };

// Waits for room on the data socket and reads control lines meanwhile.
wait_end wait_writable(int data, control_side &ctl)
{
    for (;;) {
        if (ctl.fd() >= 0 && ctl.waiting()) {
            if (ctl.take())
                return wait_end::aborted;
            continue;
        }
        pollfd p[2] = {{data, POLLOUT, 0}, {ctl.fd(), POLLIN, 0}};
        const int r = ctl.watch().wait(p, ctl.fd() >= 0 ? 2 : 1, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return wait_end::failed;
        }
        if (p[0].revents != 0)
            return wait_end::ready;
    }
}

// Sends all bytes; the end is `done` when they all went out.
send_end send_all(int data, const char *p, size_t n, control_side &ctl, int &error)
{
    while (n > 0) {
        const ssize_t s = send(data, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (s > 0) {
            p += s;
            n -= static_cast<size_t>(s);
            continue;
        }
        if (s < 0 && errno == EINTR) {
            ctl.watch().signal_work();
            continue;
        }
        if (s < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            switch (wait_writable(data, ctl)) {
            case wait_end::ready:
                continue;
            case wait_end::aborted:
                return send_end::aborted;
            case wait_end::failed:
                break;
            }
        }
        error = errno;
        return send_end::send_failed;
    }
    return send_end::done;
}

// Tells a failed sendfile apart: the file (read error) or the socket.
send_end sendfile_failure(int file, int &error)
{
    const int sent_errno = errno;
    char c;
    const off_t pos = lseek(file, 0, SEEK_CUR);
    ssize_t r;
    while ((r = pread(file, &c, 1, pos < 0 ? 0 : pos)) < 0 && errno == EINTR) {
    }
    if (r < 0) {
        error = errno;
        return send_end::read_failed;
    }
    error = sent_errno;
    return send_end::send_failed;
}

// sendfile has no MSG_NOSIGNAL: SIGPIPE stays blocked while a download runs,
// and one raised by a closed data connection is taken before it is
// unblocked, so the failure is seen as a send error and never kills.
class sigpipe_held {
public:
    sigpipe_held()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigprocmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~sigpipe_held()
    {
        const timespec zero{};
        while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
        }
        sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    sigpipe_held(const sigpipe_held &) = delete;
    sigpipe_held &operator=(const sigpipe_held &) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
};

}  // namespace

namespace {

// A block size as asked for, within 1 .. `cap`.
size_t within_cap(size_t size, size_t cap)
{
    if (size > cap)
        size = cap;
    return size == 0 ? 1 : size;
}

// How one block of a download went.
enum class block {
    sent,     // on to the next block
    last,     // the end of the file: the download is done
    stopped,  // aborted or failed, the outcome says how
    by_copy,  // the kernel cannot send this file: read it instead
};

// A download in progress: its job, the control side, and what it has sent.
class download_loop {
public:
    download_loop(const send_job &job, xfer_watch &watch)
        : job_(job), watch_(watch), ctl_(watch), zero_copy_(!job.ascii), buf_(job.buf)
    {
    }

    send_outcome run()
    {
        for (;;) {
            watch_.signal_work();
            const size_t bs = within_cap(watch_.block_size(), job_.cap);
            block b = zero_copy_ ? send_kernel_block(bs) : block::by_copy;
            if (b == block::by_copy) {
                zero_copy_ = false;
                b = send_copy_block(bs);
            }
            if (b != block::sent)
                return out_;
            pause_us(job_.delay_us);
        }
    }

private:
    block stop(send_end end, int error)
    {
        out_.end = end;
        out_.error = error;
        return block::stopped;
    }

    // One block with sendfile, straight from the file to the socket.
    block send_kernel_block(size_t bs)
    {
        if (ctl_.check())
            return stop(send_end::aborted, 0);
        size_t left = bs;
        while (left > 0) {
            const ssize_t s = sendfile(job_.data, job_.file, nullptr, left);
            if (s > 0) {
                left -= static_cast<size_t>(s);
                out_.bytes += static_cast<uint64_t>(s);
                continue;
            }
            if (s == 0) {
                // End of file inside this block: it was the last one, and
                // it is paced like every other.
                if (left < bs)
                    pause_us(job_.delay_us);
                return block::last;
            }
            if (errno == EINTR) {
                watch_.signal_work();
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                switch (wait_writable(job_.data, ctl_)) {
                case wait_end::ready:
                    continue;
                case wait_end::aborted:
                    return stop(send_end::aborted, 0);
                case wait_end::failed:
                    return stop(send_end::send_failed, errno);
                }
            }
            if (errno == EINVAL || errno == ENOSYS)
                return block::by_copy;
            int error = 0;
            const send_end end = sendfile_failure(job_.file, error);
            return stop(end, error);
        }
        return block::sent;
    }

    // One block read into the buffer (converted in ASCII mode) and sent.
    block send_copy_block(size_t bs)
    {
        if (buf_ == nullptr) {
            own_.reset(static_cast<char *>(malloc(2 * job_.cap)));
            buf_ = own_.get();
            if (buf_ == nullptr)
                return stop(send_end::read_failed, ENOMEM);
        }
        char *in = buf_ + job_.cap;
        ssize_t n;
        while ((n = read(job_.file, in, bs)) < 0 && errno == EINTR)
            watch_.signal_work();
        if (n == 0)
            return block::last;
        if (n < 0)
            return stop(send_end::read_failed, errno);
        if (ctl_.check())
            return stop(send_end::aborted, 0);
        const char *p = in;
        size_t len = static_cast<size_t>(n);
        if (job_.ascii) {
            len = ascii_to_net(in, len, buf_);
            p = buf_;
        }
        int error = 0;
        const send_end end = send_all(job_.data, p, len, ctl_, error);
        if (end != send_end::done)
            return stop(end, error);
        out_.bytes += static_cast<uint64_t>(n);
        return block::sent;
    }

    const send_job &job_;
    xfer_watch &watch_;
    control_side ctl_;
    send_outcome out_{send_end::done, 0, 0};
    bool zero_copy_;
    std::unique_ptr<char, decltype(&free)> own_{nullptr, &free};
    char *buf_;
};

}  // namespace

send_outcome send_file(const send_job &job, xfer_watch &watch)
{
    const sigpipe_held held;
    const int flags = fcntl(job.data, F_GETFL);
    if (flags >= 0)
        fcntl(job.data, F_SETFL, flags | O_NONBLOCK);
    return download_loop(job, watch).run();
}

namespace {

// Bytes of an upload after which their disk writes are started.
constexpr uint64_t WRITEBACK_STEP = 8u << 20;

int64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The pipe that binary uploads splice through, made on the first one and
// kept for the life of the session (each session is its own process), so an
// upload of a small file costs no pipe set-up.  It is empty between uploads:
// one that ends with bytes still in it closes it, and the next makes a new one.
struct session_pipe {
    gw::unique_fd out;  // the read end
    gw::unique_fd in;   // the write end
};

session_pipe &kept_pipe()
{
    static session_pipe kept;
    return kept;
}

// Binary uploads move their blocks socket -> pipe -> file with splice, never
// through user space.  ASCII blocks, files in append mode (splice refuses
// them) and sockets or files without splice take the copy through `buf`.
class splicer {
public:
    explicit splicer(const recv_job &job) : job_(job)
    {
        if (job.ascii)
            return;
        const int flags = fcntl(job.file, F_GETFL);
        if (flags < 0 || (flags & O_APPEND) != 0)
            return;
        session_pipe &kept = kept_pipe();
        if (!kept.in.valid()) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
                return;
            kept.out.reset(ends[0]);
            kept.in.reset(ends[1]);
        }
        pipe_ = &kept;
    }

    ~splicer()
    {
        if (held_ > 0)
            drop();
    }

    splicer(const splicer &) = delete;
    splicer &operator=(const splicer &) = delete;

    bool on() const { return pipe_ != nullptr; }
    void off()
    {
        if (held_ > 0)
            drop();
        pipe_ = nullptr;
    }

    // Receives up to `want` bytes and writes them to the file.  Returns the
    // count (0 at the end of the data) or -1 with errno; `write_failed` tells
    // a failure of the file side.
    ssize_t move(size_t want, bool &write_failed)
    {
        const ssize_t n = splice(job_.data, nullptr, pipe_->in.get(), nullptr, want, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n <= 0)
            return n;
        held_ = static_cast<size_t>(n);
        while (held_ > 0) {
            const ssize_t w = splice(pipe_->out.get(), nullptr, job_.file, nullptr, held_, SPLICE_F_MOVE);
            if (w > 0) {
                held_ -= static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && errno == EINVAL && copy_out())
                break;
            if (w == 0)
                errno = EIO;
            write_failed = true;
            return -1;
        }
        return n;
    }

private:
    // The file takes no splice: what is in the pipe goes through the buffer,
    // and later blocks take the copy path.
    bool copy_out()
    {
        while (held_ > 0) {
            const ssize_t r = read(pipe_->out.get(), job_.buf, held_ < job_.cap ? held_ : job_.cap);
            if (r <= 0)
                return false;
            held_ -= static_cast<size_t>(r);
            if (!gw::write_all(job_.file, job_.buf, static_cast<size_t>(r)))
                return false;
        }
        off();
        return true;
    }

    // Bytes may be left in the pipe: close it, so that no later upload
    // writes them into its file.
    void drop()
    {
        const int e = errno;
        pipe_->out.reset();
        pipe_->in.reset();
        errno = e;
        held_ = 0;
    }

    const recv_job &job_;
    session_pipe *pipe_ = nullptr;
    size_t held_ = 0;  // bytes in the pipe not yet in the file
};

// What the wait of an upload found.
enum class input { data, control, again, timeout, failed };

// Waits until the data or the control connection has input, at most until
// `deadline`.  A long timeout is waited for in pieces (`again`).
input wait_input(const recv_job &job, xfer_watch &watch, int64_t deadline)
{
    const int ctl = watch.control_fd();
    if (ctl >= 0 && watch.control_buffered())
        return input::control;
    watch.signal_work();
    pollfd p[2] = {{job.data, POLLIN, 0}, {ctl, POLLIN, 0}};
    const nfds_t count = ctl >= 0 ? 2 : 1;
    // While data flows a look without waiting finds it; only an idle
    // connection takes the session's wait.
    int r = poll(p, count, 0);
    if (r == 0) {
        int64_t left = deadline - now_ms();
        if (left < 0)
            left = 0;
        r = watch.wait(p, count, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }
    if (r < 0) {
        if (errno != EINTR)
            return input::failed;
        watch.signal_work();
        return input::again;
    }
    if (r == 0)
        return deadline - now_ms() > 0 ? input::again : input::timeout;
    if (ctl >= 0 && p[1].revents != 0)
        return input::control;
    return p[0].revents != 0 ? input::data : input::again;
}

// An upload in progress: its job, the splice path, and what it has written.
class upload_loop {
public:
    upload_loop(const recv_job &job, xfer_watch &watch) : job_(job), watch_(watch), zero_copy_(job) {}

    recv_outcome run()
    {
        const int64_t span = static_cast<int64_t>(job_.timeout_s < 0 ? 0 : job_.timeout_s) * 1000;
        int64_t deadline = now_ms() + span;
        for (;;) {
            switch (wait_input(job_, watch_, deadline)) {
            case input::again:
                continue;
            case input::control:
                return end(recv_end::control, 0);
            case input::timeout:
                return end(recv_end::timeout, 0);
            case input::failed:
                return end(recv_end::recv_failed, errno);
            case input::data:
                break;
            }
            switch (receive_block()) {
            case got::nothing:
                continue;
            case got::end:
                return out_;
            case got::written:
                break;
            }
            start_writeback();
            pause_us(job_.delay_us);
            deadline = now_ms() + span;
        }
    }

private:
    enum class got {
        written,  // a block is in the file
        nothing,  // no data after all: wait again
        end,      // the client closed, or the upload stopped (the outcome says)
    };

    recv_outcome end(recv_end end, int error)
    {
        out_.end = end;
        out_.error = error;
        return out_;
    }

    // Receives one block and writes it to the file.
    got receive_block()
    {
        size_t bs = watch_.block_size();
        if (bs > job_.cap)
            bs = job_.cap;
        // One byte of the block stays unused, as the text terminator did.
        const size_t want = bs > 1 ? bs - 1 : 1;
        bool write_failed = false;
        const bool spliced = zero_copy_.on();
        const ssize_t n = spliced ? zero_copy_.move(want, write_failed)
                                  : recv(job_.data, job_.buf, want, MSG_DONTWAIT);
        if (n < 0) {
            const int e = errno;
            if (write_failed) {
                end(recv_end::write_failed, e);
                return got::end;
            }
            if (e == EINTR)
                watch_.signal_work();
            if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK)
                return got::nothing;
            if (spliced && e == EINVAL) {
                zero_copy_.off();  // this socket cannot splice: copy
                return got::nothing;
            }
            end(recv_end::recv_failed, e);
            return got::end;
        }
        if (n == 0)
            return got::end;
        size_t len = static_cast<size_t>(n);
        if (!spliced) {
            if (job_.ascii)
                len = ascii_from_net(job_.buf, len);
            if (!gw::write_all(job_.file, job_.buf, len)) {
                end(recv_end::write_failed, errno);
                return got::end;
            }
        }
        out_.bytes += len;
        return got::written;
    }

    // Starts the disk writes of what has come so far, so that the flush at
    // the end of the upload waits only for the last piece.
    void start_writeback()
    {
        if (out_.bytes - flushed_ < WRITEBACK_STEP)
            return;
        sync_file_range(job_.file, 0, 0, SYNC_FILE_RANGE_WRITE);
        flushed_ = out_.bytes;
    }

    const recv_job &job_;
    xfer_watch &watch_;
    splicer zero_copy_;
    recv_outcome out_{recv_end::done, 0, 0};
    uint64_t flushed_ = 0;
};

}  // namespace

recv_outcome receive_file(const recv_job &job, xfer_watch &watch)
{
    return upload_loop(job, watch).run();
}

}  // namespace corvad
