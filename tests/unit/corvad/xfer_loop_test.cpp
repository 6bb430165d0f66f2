// Download and upload loops over socketpairs and temporary files, with a fake control watch.
#include "corvad/protocol/xfer_loop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace corvad;

// Exercises the download and upload loops with a socketpair as the data connection, a temporary
// file as the disk side and a scripted watch that supplies control input and block sizes. Where
// both ends must move at once, a second thread plays the client: one kind reads a download to end
// of input, another writes an upload and closes its end. End of input on the data socket is what
// lets either side finish, so tests that collect a download close the sending descriptor before
// they join the reader. The checks then compare the reported outcome with the bytes that arrived.
struct fds {
    int a = -1, b = -1;
    fds()
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            a = sv[0];
            b = sv[1];
        }
    }
    ~fds()
    {
        if (a >= 0)
            close(a);
        if (b >= 0)
            close(b);
    }
    // Lets the other end read end of input once it has taken what was already written. Setting b
    // to -1 keeps the destructor from closing the same number again, when it might belong to a
    // newer descriptor.
    void close_b()
    {
        close(b);
        b = -1;
    }
};

// The control connection as a socketpair: lines written to `peer` are read
// by control_input, which aborts on a line holding ABOR.
class fake_watch : public xfer_watch {
public:
    fds ctl;
    size_t block = 4096;
    bool buffered = false;
    // Counts complete lines; a fragment cut off by end of input is not added.
    int lines = 0;
    int blocks = 0;

    int control_fd() const override { return ctl.a; }
    bool control_buffered() const override { return buffered; }
    // Reads single bytes so that nothing beyond the line feed is taken and a following line stays
    // in the socket for the next call. The read blocks, so a caller needs pending input first. End
    // of input before any byte gives closed, while a cut-off line gives ignored.
    control control_input() override
    {
        buffered = false;
        std::string line;
        char c;
        for (;;) {
            const ssize_t n = read(ctl.a, &c, 1);
            if (n <= 0)
                return line.empty() ? control::closed : control::ignored;
            line += c;
            if (c == '\n')
                break;
        }
        ++lines;
        return line.find("ABOR") != std::string::npos ? control::aborted : control::ignored;
    }
    size_t block_size() override
    {
        ++blocks;
        return block;
    }
    // A fatal gtest assertion needs a function returning void. On failure it leaves say() but not
    // the test that called it.
    void say(const std::string &s) { ASSERT_EQ(write(ctl.b, s.data(), s.size()), ssize_t(s.size())); }
};

struct temp_file {
    std::string path;
    int fd = -1;
    explicit temp_file(const std::string &content = "")
    {
        const char *dir = getenv("TMPDIR");
        path = std::string(dir ? dir : "/tmp") + "/xfer_loop_XXXXXX";
        // mkstemp overwrites the X characters in place, so path then holds the real name that the
        // destructor unlinks.
        fd = mkstemp(path.data());
        if (!content.empty()) {
            EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
        }
        // Writing the content moved the position to its end, and the loops start at the current
        // position.
        lseek(fd, 0, SEEK_SET);
    }
    ~temp_file()
    {
        close(fd);
        unlink(path.c_str());
    }
    // pread takes its own offset, so the whole content is returned wherever the loop left the file
    // position, and that position does not move.
    std::string read_all() const
    {
        std::string s;
        char buf[4096];
        ssize_t n;
        off_t off = 0;
        while ((n = pread(fd, buf, sizeof buf, off)) > 0) {
            s.append(buf, n);
            off += n;
        }
        return s;
    }
};

// The i / 251 term shifts the sequence, so bytes 256 apart differ and a misplaced block shows up
// in a comparison. For i = 251 the sum is 1757 + 1 = 1758, which the mask turns into 222.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

// Reads `fd` to its end in a thread.
struct drain {
    // Declared before the thread because members are built in that order: the string has to exist
    // when the thread starts appending.
    std::string got;
    std::thread t;
    explicit drain(int fd)
        : t([this, fd] {
              char buf[8192];
              ssize_t n;
              while ((n = read(fd, buf, sizeof buf)) > 0)
                  got.append(buf, n);
          })
    {
    }
    // The join makes the thread's appends visible before got is read. It returns once the writing
    // end is closed, and it has to be called, since destroying a thread that is still joinable
    // ends the process.
    std::string wait()
    {
        t.join();
        return got;
    }
};

TEST(SendFile, BinaryFromTheFilePosition)
{
    const std::string content = pattern(300000);
    temp_file f(content);
    ASSERT_EQ(lseek(f.fd, 100, SEEK_SET), 100);
    fds data;
    fake_watch w;
    w.block = 65536;
    // Started before the send, because 299900 bytes may not fit in the socket buffer and the loop
    // would then wait for a reader.
    drain d(data.b);
    const send_outcome o = send_file({f.fd, data.a, false, 0, 65536, nullptr}, w);
    close(data.a);
    data.a = -1;
    EXPECT_EQ(o.end, send_end::done);
    EXPECT_EQ(o.bytes, content.size() - 100);
    EXPECT_EQ(d.wait(), content.substr(100));
}

TEST(SendFile, AsciiSendsCrLfAcrossBlocks)
{
    temp_file f("one\ntwo\n\nthree");
    fds data;
    fake_watch w;
    w.block = 3;  // blocks cut lines and line ends apart
    // Twice the 16-byte cap, as a block of nothing but line feeds doubles in size when each
    // becomes CR LF.
    std::vector<char> buf(2 * 16);
    drain d(data.b);
    const send_outcome o = send_file({f.fd, data.a, true, 0, 16, buf.data()}, w);
    close(data.a);
    data.a = -1;
    EXPECT_EQ(o.end, send_end::done);
    // The 14 bytes hold three line feeds, so 17 go out. The last line has no line end in the file
    // and gets none here.
    EXPECT_EQ(d.wait(), "one\r\ntwo\r\n\r\nthree");
}

TEST(SendFile, AbortSeenWhileTheClientDoesNotRead)
{
    for (bool ascii : {false, true}) {
        temp_file f(pattern(4 << 20));
        fds data;
        fake_watch w;
        w.block = 65536;
        std::vector<char> buf(2 * 65536);
        // Nobody reads the data socket: the send blocks once its buffer is
        // full, and only the control line can end it.
        std::thread later([&w] {
            // Gives the loop time to fill the socket buffer, so that the abort arrives while the
            // send is stuck.
            usleep(100000);
            // The literal is split because a hex escape takes in every hex digit after it, and the
            // A and B of ABOR are hex digits. The bytes in front are why the watch looks for the
            // word anywhere in the line.
            w.say("\xff\xf4\xff\xf2"
                  "ABOR\r\n");
        });
        const send_outcome o = send_file({f.fd, data.a, ascii, 0, 65536, buf.data()}, w);
        later.join();
        EXPECT_EQ(o.end, send_end::aborted) << ascii;
        EXPECT_LT(o.bytes, uint64_t(4 << 20)) << ascii;
    }
}

TEST(SendFile, OtherControlLinesAreDroppedAndAClosedControlIsLeftAlone)
{
    const std::string content = pattern(200000);
    temp_file f(content);
    fds data;
    fake_watch w;
    // What is written before the close stays readable, so the watch gives ignored twice and then
    // closed. The download must still run to its end.
    w.say("NOOP\r\nSTAT\r\n");
    w.ctl.close_b();  // then end of input on the control connection
    drain d(data.b);
    const send_outcome o = send_file({f.fd, data.a, false, 0, 4096, nullptr}, w);
    close(data.a);
    data.a = -1;
    EXPECT_EQ(o.end, send_end::done);
    EXPECT_EQ(w.lines, 2);
    EXPECT_EQ(d.wait(), content);
}

TEST(SendFile, PeerClosingIsASendFailureNotASignal)
{
    struct sigaction dfl{}, old{};
    dfl.sa_handler = SIG_DFL;
    // The disposition belongs to the whole process, so the previous one is kept and put back at
    // the end. The default is set explicitly because an inherited SIG_IGN would hide a raised
    // signal.
    sigaction(SIGPIPE, &dfl, &old);  // a stray SIGPIPE would end this test
    for (bool ascii : {false, true}) {
        temp_file f(pattern(1 << 20));
        fds data;
        fake_watch w;
        // With the peer gone before the first block, the very first send already meets the broken
        // connection.
        data.close_b();
        std::vector<char> buf(2 * 4096);
        const send_outcome o = send_file({f.fd, data.a, ascii, 0, 4096, buf.data()}, w);
        EXPECT_EQ(o.end, send_end::send_failed) << ascii;
        EXPECT_EQ(o.error, EPIPE) << ascii;
    }
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(SendFile, ReadErrorIsToldApartFromEndOfFile)
{
    // A directory opens for reading but cannot be read: the loop falls back
    // from sendfile to read and reports the read error.
    const int dir = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    fds data;
    fake_watch w;
    const send_outcome o = send_file({dir, data.a, false, 0, 4096, nullptr}, w);
    close(dir);
    EXPECT_EQ(o.end, send_end::read_failed);
    EXPECT_EQ(o.error, EISDIR);
}

TEST(SendFile, BlockSizeAskedForEachBlock)
{
    temp_file f(pattern(10000));
    fds data;
    fake_watch w;
    w.block = 1000;
    drain d(data.b);
    send_file({f.fd, data.a, false, 0, 64000, nullptr}, w);
    close(data.a);
    data.a = -1;
    EXPECT_EQ(d.wait().size(), 10000u);
    EXPECT_EQ(w.blocks, 11);  // ten full blocks and the one that finds the end
}

// Runs one upload through receive_file, leaving the file and the watch with the caller for
// inspection. The client side writes at most 777 bytes at a time, so its pieces do not line up
// with the 4096-byte cap, and then closes, which is what ends the loop with done.
recv_outcome receive(const std::string &sent, temp_file &f, fake_watch &w, bool ascii,
                     size_t cap = 4096)
{
    fds data;
    std::thread writer([&] {
        size_t off = 0;
        while (off < sent.size()) {
            const ssize_t n = write(data.b, sent.data() + off, std::min<size_t>(777, sent.size() - off));
            if (n <= 0)
                break;
            off += n;
        }
        data.close_b();
    });
    std::vector<char> buf(cap);
    const recv_outcome o = receive_file({f.fd, data.a, ascii, 0, 5, cap, buf.data()}, w);
    // The thread uses data and sent by reference, so it has to finish before this function
    // returns.
    writer.join();
    return o;
}

TEST(ReceiveFile, WritesWhatArrivesUntilTheClientCloses)
{
    const std::string sent = pattern(100000);
    temp_file f;
    fake_watch w;
    const recv_outcome o = receive(sent, f, w, false);
    EXPECT_EQ(o.end, recv_end::done);
    EXPECT_EQ(o.bytes, sent.size());
    EXPECT_EQ(f.read_all(), sent);
}

TEST(ReceiveFile, BinaryWritesAtTheFilePosition)
{
    // A restarted upload overwrites from its offset and keeps the rest.
    temp_file f("0123456789");
    ASSERT_EQ(lseek(f.fd, 4, SEEK_SET), 4);
    fake_watch w;
    EXPECT_EQ(receive("ab", f, w, false).end, recv_end::done);
    EXPECT_EQ(f.read_all(), "0123ab6789");
}

TEST(ReceiveFile, AppendModeAddsAtTheEnd)
{
    temp_file f("old;");
    // A second descriptor on the same file, so read_all still sees the result. On Linux, splice
    // refuses an output opened with O_APPEND, and the bytes have to get there by another call.
    const int fd = open(f.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string sent = pattern(200000);
    fds data;
    std::thread writer([&] {
        // EXPECT rather than ASSERT: a fatal failure would leave the lambda before close_b, and
        // the loop would see no end of input.
        EXPECT_EQ(write(data.b, sent.data(), sent.size()), ssize_t(sent.size()));
        data.close_b();
    });
    fake_watch w;
    std::vector<char> buf(4096);
    const recv_outcome o = receive_file({fd, data.a, false, 0, 5, 4096, buf.data()}, w);
    writer.join();
    close(fd);
    EXPECT_EQ(o.end, recv_end::done);
    EXPECT_EQ(f.read_all(), "old;" + sent);
}

TEST(ReceiveFile, TinyBlocksStillReceive)
{
    // Block size 1 (or 2 when shared) leaves nothing after the terminator
    // byte: the loop still takes one byte at a time.
    for (size_t block : {1u, 2u}) {
        temp_file f;
        fake_watch w;
        w.block = block;
        const recv_outcome o = receive("hello, world", f, w, false);
        EXPECT_EQ(o.end, recv_end::done);
        EXPECT_EQ(f.read_all(), "hello, world") << block;
    }
}

TEST(ReceiveFile, AsciiStoresLfOnly)
{
    temp_file f;
    fake_watch w;
    w.block = 5;
    receive("one\r\ntwo\r\nx\ry\r\n", f, w, true);
    // All four CRs are dropped, including the one between x and y that no LF follows: 15 bytes
    // arrive and 11 are stored.
    EXPECT_EQ(f.read_all(), "one\ntwo\nxy\n");
}

TEST(ReceiveFile, ControlInputEndsTheLoop)
{
    temp_file f;
    fake_watch w;
    fds data;
    w.say("NOOP\r\n");
    std::vector<char> buf(64);
    EXPECT_EQ(receive_file({f.fd, data.a, false, 0, 5, 64, buf.data()}, w).end,
              recv_end::control);
    EXPECT_EQ(w.lines, 0);  // the line is left for the caller to read

    // Nothing is waiting on this watch's socket, so control_buffered alone has to end the loop.
    fake_watch buffered;
    buffered.buffered = true;  // a line already read ahead counts as input
    EXPECT_EQ(receive_file({f.fd, data.a, false, 0, 5, 64, buf.data()}, buffered).end,
              recv_end::control);
}

TEST(ReceiveFile, SilenceIsATimeout)
{
    temp_file f;
    fake_watch w;
    fds data;
    std::vector<char> buf(64);
    // data.b stays open and silent, so there are neither bytes nor end of input and the wait has
    // to run out by itself.
    const recv_outcome o = receive_file({f.fd, data.a, false, 0, 1, 64, buf.data()}, w);
    EXPECT_EQ(o.end, recv_end::timeout);
}

TEST(ReceiveFile, WriteFailureStopsWithItsError)
{
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full here";
    fds data;
    fake_watch w;
    // Three bytes fit in the socket buffer, so no writer thread is needed.
    ASSERT_EQ(write(data.b, "abc", 3), 3);
    std::vector<char> buf(64);
    const recv_outcome o = receive_file({full, data.a, false, 0, 5, 64, buf.data()}, w);
    close(full);
    EXPECT_EQ(o.end, recv_end::write_failed);
    EXPECT_EQ(o.error, ENOSPC);
}

TEST(ReceiveFile, AfterAFailedWriteTheNextUploadHoldsOnlyItsOwnBytes)
{
    // A file over the size limit refuses the spliced block, which stays in
    // the pipe that the uploads of a session share.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; once ignored, the write over the limit fails with EFBIG
    // instead.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    {
        temp_file f;
        fds data;
        fake_watch w;
        ASSERT_EQ(write(data.b, "stale", 5), 5);
        rlimit none = old;
        // Lowers the soft limit alone. The hard limit stays, which is what allows the old value to
        // be set again below.
        none.rlim_cur = 0;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
        std::vector<char> buf(64);
        const recv_outcome o = receive_file({f.fd, data.a, false, 0, 5, 64, buf.data()}, w);
        // Restored at once, since the limit covers the whole process and would also refuse the
        // second upload.
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(o.end, recv_end::write_failed);
        EXPECT_EQ(o.error, EFBIG);
    }
    signal(SIGXFSZ, old_handler);
    const std::string sent = pattern(5000);
    temp_file f;
    fake_watch w;
    EXPECT_EQ(receive(sent, f, w, false).end, recv_end::done);
    // If the five bytes of the failed upload were still in the pipe, the file would begin with
    // "stale" and hold 5005 bytes.
    EXPECT_EQ(f.read_all(), sent);
}

// The size is divided with the remainder dropped: 1000 over 3 gives 333 and 9 over 2 gives 4. A
// share below 2 is raised, so 1000 sessions on 1000 bytes get 2 rather than 1. Zero or negative
// session counts leave the size whole.
TEST(ShareBufsize, SharesAndNeverGoesBelowTwo)
{
    struct Row {
        long sessions;
        int bufsize;
        int expect;
    } rows[] = {
        {4, 1000, 250}, {1000, 1000, 2}, {0, 1000, 1000}, {-3, 1000, 1000},
        {1, 64000, 64000}, {3, 1000, 333}, {1, 1, 2}, {2, 9, 4},
    };
    for (const auto &r : rows)
        EXPECT_EQ(share_bufsize(r.sessions, r.bufsize), r.expect) << r.sessions << " " << r.bufsize;
}

}  // namespace
