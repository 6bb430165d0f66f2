// The block loops of downloads and uploads, over descriptors and a watch of the control connection.
#include "corvad/protocol/xfer_loop.h"

#include "corvad/protocol/ascii.h"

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

bool write_all(int fd, const char *buf, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, buf, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buf += w;
        n -= static_cast<size_t>(w);
    }
    return true;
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

send_outcome send_file(const send_job &job, xfer_watch &watch)
{
    const sigpipe_held held;
    control_side ctl(watch);
    send_outcome out{send_end::done, 0, 0};
    bool zero_copy = !job.ascii;
    std::unique_ptr<char, decltype(&free)> own(nullptr, &free);
    char *buf = job.buf;

    const int flags = fcntl(job.data, F_GETFL);
    if (flags >= 0)
        fcntl(job.data, F_SETFL, flags | O_NONBLOCK);

    for (;;) {
        watch.signal_work();
        size_t bs = watch.block_size();
        if (bs > job.cap)
            bs = job.cap;
        if (bs == 0)
            bs = 1;
        if (zero_copy) {
            if (ctl.check()) {
                out.end = send_end::aborted;
                return out;
            }
            size_t left = bs;
            while (left > 0) {
                const ssize_t s = sendfile(job.data, job.file, nullptr, left);
                if (s > 0) {
                    left -= static_cast<size_t>(s);
                    out.bytes += static_cast<uint64_t>(s);
                    continue;
                }
                if (s == 0) {
                    // End of file inside this block: it was the last one,
                    // and it is paced like every other.
                    if (left < bs)
                        pause_us(job.delay_us);
                    return out;
                }
                if (errno == EINTR) {
                    watch.signal_work();
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    const wait_end w = wait_writable(job.data, ctl);
                    if (w == wait_end::aborted) {
                        out.end = send_end::aborted;
                        return out;
                    }
                    if (w == wait_end::ready)
                        continue;
                    out.end = send_end::send_failed;
                    out.error = errno;
                    return out;
                }
                if (errno == EINVAL || errno == ENOSYS) {
                    // This file cannot be sent by the kernel: go on by reading.
                    zero_copy = false;
                    break;
                }
                out.end = sendfile_failure(job.file, out.error);
                return out;
            }
            if (zero_copy) {
                pause_us(job.delay_us);
                continue;
            }
        }
        if (buf == nullptr) {
            own.reset(static_cast<char *>(malloc(2 * job.cap)));
            buf = own.get();
            if (buf == nullptr) {
                out.end = send_end::read_failed;
                out.error = ENOMEM;
                return out;
            }
        }
        char *in = buf + job.cap;
        ssize_t n;
        while ((n = read(job.file, in, bs)) < 0 && errno == EINTR)
            watch.signal_work();
        if (n == 0)
            return out;
        if (n < 0) {
            out.end = send_end::read_failed;
            out.error = errno;
            return out;
        }
        if (ctl.check()) {
            out.end = send_end::aborted;
            return out;
        }
        const char *p = in;
        size_t len = static_cast<size_t>(n);
        if (job.ascii) {
            len = ascii_to_net(in, len, buf);
            p = buf;
        }
        out.end = send_all(job.data, p, len, ctl, out.error);
        if (out.end != send_end::done)
            return out;
        out.bytes += static_cast<uint64_t>(n);
        pause_us(job.delay_us);
    }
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

}  // namespace

// Binary uploads move their blocks socket -> pipe -> file with splice, never
// through user space.  ASCII blocks, files in append mode (splice refuses
// them) and sockets or files without splice take the copy through `buf`.
class splicer {
public:
    explicit splicer(const recv_job &job) : job_(job)
    {
        const int flags = fcntl(job.file, F_GETFL);
        on_ = !job.ascii && flags >= 0 && (flags & O_APPEND) == 0 &&
              pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0;
    }
    ~splicer() { off(); }
    splicer(const splicer &) = delete;
    splicer &operator=(const splicer &) = delete;

    bool on() const { return on_; }
    void off()
    {
        if (on_) {
            close(pipe_[0]);
            close(pipe_[1]);
        }
        on_ = false;
    }

    // Receives up to `want` bytes and writes them to the file.  Returns the
    // count (0 at the end of the data) or -1 with errno; `write_failed` tells
    // a failure of the file side.
    ssize_t move(size_t want, bool &write_failed)
    {
        const ssize_t n = splice(job_.data, nullptr, pipe_[1], nullptr, want, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n <= 0)
            return n;
        size_t left = static_cast<size_t>(n);
        while (left > 0) {
            const ssize_t w = splice(pipe_[0], nullptr, job_.file, nullptr, left, SPLICE_F_MOVE);
            if (w > 0) {
                left -= static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && errno == EINVAL && copy_out(left))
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
    bool copy_out(size_t left)
    {
        while (left > 0) {
            const ssize_t r = read(pipe_[0], job_.buf, left < job_.cap ? left : job_.cap);
            if (r <= 0 || !write_all(job_.file, job_.buf, static_cast<size_t>(r)))
                return false;
            left -= static_cast<size_t>(r);
        }
        off();
        return true;
    }

    const recv_job &job_;
    int pipe_[2] = {-1, -1};
    bool on_ = false;
};

recv_outcome receive_file(const recv_job &job, xfer_watch &watch)
{
    recv_outcome out{recv_end::done, 0, 0};
    splicer zero_copy(job);
    const int ctl = watch.control_fd();
    const int64_t span = static_cast<int64_t>(job.timeout_s < 0 ? 0 : job.timeout_s) * 1000;
    int64_t deadline = now_ms() + span;
    uint64_t flushed = 0;
    for (;;) {
        if (ctl >= 0 && watch.control_buffered()) {
            out.end = recv_end::control;
            return out;
        }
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
            if (errno == EINTR) {
                watch.signal_work();
                continue;
            }
            out.end = recv_end::recv_failed;
            out.error = errno;
            return out;
        }
        if (r == 0) {
            if (deadline - now_ms() > 0)
                continue;  // a long timeout is waited for in pieces
            out.end = recv_end::timeout;
            return out;
        }
        if (ctl >= 0 && p[1].revents != 0) {
            out.end = recv_end::control;
            return out;
        }
        if (p[0].revents == 0)
            continue;
        size_t bs = watch.block_size();
        if (bs > job.cap)
            bs = job.cap;
        // One byte of the block stays unused, as the text terminator did.
        const size_t want = bs > 1 ? bs - 1 : 1;
        bool write_failed = false;
        const bool spliced = zero_copy.on();
        const ssize_t n = spliced ? zero_copy.move(want, write_failed)
                                  : recv(job.data, job.buf, want, MSG_DONTWAIT);
        if (n < 0) {
            const int e = errno;
            if (write_failed) {
                out.end = recv_end::write_failed;
                out.error = e;
                return out;
            }
            if (e == EINTR)
                watch.signal_work();
            if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK)
                continue;
            if (spliced && e == EINVAL) {
                zero_copy.off();  // this socket cannot splice: copy
                continue;
            }
            out.end = recv_end::recv_failed;
            out.error = e;
            return out;
        }
        if (n == 0)
            return out;
        size_t len = static_cast<size_t>(n);
        if (!spliced) {
            if (job.ascii)
                len = ascii_from_net(job.buf, len);
            if (!write_all(job.file, job.buf, len)) {
                out.end = recv_end::write_failed;
                out.error = errno;
                return out;
            }
        }
        out.bytes += len;
        // Start the disk writes of what has come so far, so that the flush
        // at the end of the upload waits only for the last piece.
        if (out.bytes - flushed >= WRITEBACK_STEP) {
            sync_file_range(job.file, 0, 0, SYNC_FILE_RANGE_WRITE);
            flushed = out.bytes;
        }
        pause_us(job.delay_us);
        deadline = now_ms() + span;
    }
}

}  // namespace corvad
