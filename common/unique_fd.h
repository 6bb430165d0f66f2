// The one owner of a descriptor: closes it when it goes, moves but never copies.
#pragma once

#include <cerrno>
#include <unistd.h>

namespace gw {

class unique_fd {
public:
    unique_fd() noexcept = default;
    // Takes ownership of `fd` (a negative value owns nothing).
    explicit unique_fd(int fd) noexcept : fd_(fd) {}
    unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
    unique_fd &operator=(unique_fd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    ~unique_fd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // Gives up ownership: the caller closes the descriptor now.
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes the owned descriptor (if any) and owns `fd` instead.  errno is
    // kept, so a caller that returns after a failed call can still report it.
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0 && fd_ != fd) {
            const int saved = errno;
            (void)::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

    // Closes now for a caller that checks the result (a file's written data
    // can fail at its close): close's return value and errno.
    int close() noexcept { return fd_ < 0 ? 0 : ::close(release()); }

private:
    int fd_ = -1;
};

}  // namespace gw
