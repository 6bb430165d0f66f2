// Whole-buffer reads and writes: scripted system calls for every way a call
// can end, and real pipes under a storm of signals.
#include "common/fd_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// One scripted call: `n` bytes moved, or -1 with `err`.
struct Step {
    ssize_t n;
    int err;
};

// The script the fake calls follow, and what they saw.
struct Script {
    std::vector<Step> steps;
    size_t next = 0;
    std::string sink;    // bytes the fake write took
    std::string source;  // bytes the fake read hands out
    size_t source_at = 0;
};
Script script;

// The next step: the bytes it moves (at most `len`), or -1 with its errno.
ssize_t play(size_t len)
{
    if (script.next == script.steps.size()) {
        ADD_FAILURE() << "a call beyond the script";
        errno = EBADF;
        return -1;
    }
    const Step s = script.steps[script.next++];
    if (s.n < 0) {
        errno = s.err;
        return -1;
    }
    EXPECT_LE(static_cast<size_t>(s.n), len);
    return s.n;
}

ssize_t fake_write(int, const void *data, size_t len)
{
    const ssize_t n = play(len);
    if (n > 0)
        script.sink.append(static_cast<const char *>(data), static_cast<size_t>(n));
    return n;
}

ssize_t fake_read(int, void *buf, size_t len)
{
    const ssize_t n = play(len);
    if (n > 0) {
        EXPECT_LE(script.source_at + static_cast<size_t>(n), script.source.size());
        std::memcpy(buf, script.source.data() + script.source_at, static_cast<size_t>(n));
        script.source_at += static_cast<size_t>(n);
    }
    return n;
}

struct WriteRow {
    const char *name;
    std::string data;
    std::vector<Step> steps;
    bool ok;
    std::string written;
    int err;  // errno after a failure
};

const WriteRow write_rows[] = {
    {"one call", "hello", {{5, 0}}, true, "hello", 0},
    {"short counts", "hello", {{2, 0}, {1, 0}, {2, 0}}, true, "hello", 0},
    {"interrupted calls", "hello", {{-1, EINTR}, {3, 0}, {-1, EINTR}, {-1, EINTR}, {2, 0}}, true, "hello", 0},
    {"a zero-byte write is a failure", "hello", {{2, 0}, {0, 0}}, false, "he", EIO},
    {"the call's errno is kept", "hello", {{1, 0}, {-1, ENOSPC}}, false, "h", ENOSPC},
    {"a full non-blocking descriptor is a failure", "hello", {{-1, EAGAIN}}, false, "", EAGAIN},
    {"nothing to write: no call", "", {}, true, "", 0},
};

TEST(WriteAll, ScriptedCalls)
{
    for (const WriteRow &r : write_rows) {
        script = Script{r.steps};
        errno = 0;
        const bool ok = gw::write_all(7, r.data, fake_write);
        EXPECT_EQ(ok, r.ok) << r.name;
        EXPECT_EQ(script.sink, r.written) << r.name;
        EXPECT_EQ(script.next, r.steps.size()) << r.name << ": calls made";
        if (!r.ok) {
            EXPECT_EQ(errno, r.err) << r.name;
        }
    }
}

struct ReadRow {
    const char *name;
    std::string source;
    size_t len;
    std::vector<Step> steps;
    gw::read_end end;
    std::string got;
    int err;  // errno after a failure
};

const ReadRow read_rows[] = {
    {"one call", "hello", 5, {{5, 0}}, gw::read_end::full, "hello", 0},
    {"short counts", "hello", 5, {{2, 0}, {1, 0}, {2, 0}}, gw::read_end::full, "hello", 0},
    {"interrupted calls", "hello", 5, {{-1, EINTR}, {4, 0}, {-1, EINTR}, {1, 0}}, gw::read_end::full, "hello", 0},
    {"no read beyond the length", "helloworld", 5, {{5, 0}}, gw::read_end::full, "hello", 0},
    {"end of input before the length", "hel", 5, {{2, 0}, {1, 0}, {0, 0}}, gw::read_end::eof, "hel", 0},
    {"end of input at once", "", 5, {{0, 0}}, gw::read_end::eof, "", 0},
    {"a failure keeps the bytes before it", "hello", 5, {{2, 0}, {-1, EIO}}, gw::read_end::failed, "he", EIO},
    {"a failure at once", "", 5, {{-1, EBADF}}, gw::read_end::failed, "", EBADF},
    {"nothing to read: no call", "", 0, {}, gw::read_end::full, "", 0},
};

TEST(ReadAll, ScriptedCalls)
{
    for (const ReadRow &r : read_rows) {
        script = Script{r.steps};
        script.source = r.source;
        char buf[16] = {};
        errno = 0;
        const gw::read_result res = gw::read_all(7, buf, r.len, fake_read);
        EXPECT_EQ(res.end, r.end) << r.name;
        EXPECT_EQ(std::string(buf, res.count), r.got) << r.name;
        EXPECT_EQ(script.next, r.steps.size()) << r.name << ": calls made";
        if (r.end == gw::read_end::failed) {
            EXPECT_EQ(errno, r.err) << r.name;
        }
    }
}

struct TextRow {
    const char *name;
    std::string before;  // what the text holds already
    std::string source;
    size_t cap;
    std::vector<Step> steps;
    gw::read_end end;
    std::string after;
};

const std::string long_source(3000, 'x');

const TextRow text_rows[] = {
    {"grows in pieces up to the cap", "", long_source, 2500, {{1024, 0}, {600, 0}, {424, 0}, {452, 0}},
     gw::read_end::full, std::string(2500, 'x')},
    {"end of input before the cap", "", "hello", 100, {{5, 0}, {0, 0}}, gw::read_end::eof, "hello"},
    {"appends to what is there", "ab", "cd", 10, {{-1, EINTR}, {2, 0}, {0, 0}}, gw::read_end::eof, "abcd"},
    {"a failure keeps the bytes before it", "", "hello", 10, {{3, 0}, {-1, EIO}}, gw::read_end::failed, "hel"},
    {"no room: no call", "ab", "", 0, {}, gw::read_end::full, "ab"},
};

TEST(ReadAll, ScriptedCallsIntoText)
{
    for (const TextRow &r : text_rows) {
        script = Script{r.steps};
        script.source = r.source;
        std::string text = r.before;
        const gw::read_result res = gw::read_all(7, text, r.cap, fake_read);
        EXPECT_EQ(res.end, r.end) << r.name;
        EXPECT_EQ(text, r.after) << r.name;
        EXPECT_EQ(res.count, r.after.size() - r.before.size()) << r.name;
        EXPECT_EQ(script.next, r.steps.size()) << r.name << ": calls made";
    }
}

void on_signal(int) {}

// Half a megabyte through a pipe (64 KiB at a time at most) while both ends
// are hit by signals that do not restart calls: the writes are cut short or
// interrupted, the reads come in pieces, and every byte arrives in order.
TEST(WholeBuffers, PipeUnderSignals)
{
    struct sigaction sa = {}, old = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: calls fail with EINTR or end short
    // SIGURG is ignored by default, so a late one after the test is harmless.
    ASSERT_EQ(sigaction(SIGURG, &sa, &old), 0);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string data(512 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);

    std::string got(data.size() + 1, '\0');
    gw::read_result first{gw::read_end::failed, 0}, second{gw::read_end::failed, 0};
    std::atomic<bool> reading_done{false};
    std::thread reader([&] {
        first = gw::read_all(p[0], got.data(), data.size());
        second = gw::read_all(p[0], got.data() + data.size(), 1);
        reading_done = true;
    });
    std::atomic<bool> stop{false};
    const pthread_t writer = pthread_self();
    const pthread_t reader_id = reader.native_handle();
    std::thread storm([&] {
        while (!stop) {
            pthread_kill(writer, SIGURG);
            if (!reading_done)
                pthread_kill(reader_id, SIGURG);
            usleep(50);
        }
    });

    const bool written = gw::write_all(p[1], data);
    close(p[1]);
    reader.join();
    stop = true;
    storm.join();
    close(p[0]);
    sigaction(SIGURG, &old, nullptr);

    EXPECT_TRUE(written);
    EXPECT_EQ(first.end, gw::read_end::full);
    EXPECT_EQ(first.count, data.size());
    EXPECT_TRUE(got.compare(0, data.size(), data) == 0) << "the bytes arrived changed or out of order";
    EXPECT_EQ(second.end, gw::read_end::eof);
    EXPECT_EQ(second.count, 0u);
}

TEST(WholeBuffers, EndOfPipeAfterSomeBytes)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_TRUE(gw::write_all(p[1], "abc"));
    close(p[1]);
    char buf[10];
    const gw::read_result r = gw::read_all(p[0], buf, sizeof buf);
    close(p[0]);
    EXPECT_EQ(r.end, gw::read_end::eof);
    EXPECT_EQ(std::string(buf, r.count), "abc");
}

// Real failures come back with the call's errno.
TEST(WholeBuffers, RealFailuresKeepErrno)
{
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    errno = 0;
    EXPECT_FALSE(gw::write_all(full, "x"));
    EXPECT_EQ(errno, ENOSPC);
    close(full);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    char buf[4];
    errno = 0;
    const gw::read_result r = gw::read_all(p[1], buf, sizeof buf);  // the write end
    EXPECT_EQ(r.end, gw::read_end::failed);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(errno, EBADF);
    close(p[0]);
    close(p[1]);
}

}  // namespace
