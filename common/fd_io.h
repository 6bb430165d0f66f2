// Whole-buffer reads and writes on a descriptor: interrupted calls and short counts handled once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace gw {

// The system calls the loops stand on.  Callers never pass one: the default
// is the real call, and tests hand in a scripted one.
using write_call = ssize_t (*)(int, const void *, size_t);
using read_call = ssize_t (*)(int, void *, size_t);

// Writes all `len` bytes of `data`, again after an interrupted call (EINTR)
// and after a partial write.  False on failure with errno set: the call's
// own errno, or EIO when a write put no byte at all (it would never finish).
bool write_all(int fd, const void *data, size_t len, write_call call = ::write);
bool write_all(int fd, std::string_view data, write_call call = ::write);

// How read_all ended: `len` bytes read, the end of input before that, or a
// failed call (errno kept).  `count` is the bytes read in every case, so a
// caller that keeps what came before an error can.
enum class read_end { full, eof, failed };
struct read_result {
    read_end end;
    size_t count;
};

// Reads until `len` bytes are in `buf` or the input ends, again after an
// interrupted call and after a short read.
read_result read_all(int fd, void *buf, size_t len, read_call call = ::read);

// The same into a text: appends to `out` until it has grown by `cap` bytes
// (full) or the input ends.  `out` grows only by what arrives, so a large
// cap costs nothing for a small file.
read_result read_all(int fd, std::string &out, size_t cap, read_call call = ::read);

}  // namespace gw
