// The block loops of downloads and uploads, over descriptors and a watch of the control connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include <poll.h>

namespace corvad {

// Block size with CHANGE_BUFSIZE: `bufsize` shared by `sessions` live
// sessions (0 or fewer count as 1), never below 2.
int share_bufsize(long sessions, int bufsize);

// What the loops need from the session around them.
class xfer_watch {
public:
    enum class control { ignored, aborted, closed };

    // The control connection to watch, or -1.
    virtual int control_fd() const = 0;
    // A control line has already been read ahead and waits in the reader.
    virtual bool control_buffered() const = 0;
    // Reads and judges one control line.  `aborted` stops a download;
    // `closed` (end of input) stops the watch.
    virtual control control_input() = 0;
    // Size of the next block; asked before each block.
    virtual size_t block_size() = 0;
    // Every wait that may block: poll(), or the session's wait that runs
    // the work of caught signals.  A look without waiting is a plain poll.
    virtual int wait(pollfd *fds, nfds_t count, int timeout_ms) { return poll(fds, count, timeout_ms); }
    // Runs the work of caught signals: between blocks and after a call that
    // a signal interrupted.
    virtual void signal_work() {}

protected:
    ~xfer_watch() = default;
};

// Download of the open file from its current position to the data socket.
// Binary blocks go out with sendfile; ASCII blocks (and files sendfile
// cannot read) are read into `buf`, which holds 2 * `cap` bytes, and sent.
// Blocks are at most `cap` bytes.  While a block waits for room on the data
// socket the control connection is watched as well, so an ABOR is seen even
// when the client has stopped reading.
struct send_job {
    int file;
    int data;
    bool ascii;
    unsigned delay_us;  // pause after each block
    size_t cap;
    char *buf;  // may be null for binary: allocated only when needed
};
enum class send_end { done, read_failed, send_failed, aborted };
struct send_outcome {
    send_end end;
    int error;  // errno of the failure
    uint64_t bytes;
};
send_outcome send_file(const send_job &job, xfer_watch &watch);

// Upload from the data socket to the open file.  Each wait lasts at most
// `timeout_s` seconds; input on the control connection ends the loop for the
// caller to read.  A block receives at most block size - 1 bytes (at least 1)
// and is written at once: binary blocks move with splice, without a copy
// through `buf` (`cap` bytes), which ASCII blocks and files in append mode use.
struct recv_job {
    int file;
    int data;
    bool ascii;
    unsigned delay_us;
    int timeout_s;
    size_t cap;
    char *buf;
};
enum class recv_end { done, timeout, control, recv_failed, write_failed };
struct recv_outcome {
    recv_end end;
    int error;
    uint64_t bytes;  // bytes written to the file
};
recv_outcome receive_file(const recv_job &job, xfer_watch &watch);

}  // namespace corvad
