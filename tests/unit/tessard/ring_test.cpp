// The read ring: chunks without their NUL bytes, NUL skipping, and the 1536 high-water rule that never overwrites unread bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tessard/core/at_stream.h"

namespace {

// Drives the ring between the port reader and the line collector: make_room decides whether a
// chunk may be written, append stores it and take hands out single bytes. A writer calls make_room
// before each append, because only that check keeps unread bytes from being overwritten. This
// helper empties a ring, so the tests can compare what comes out with what went in. The cases go
// from single steps to a long run that wraps many times.
std::string take_all(ats_report_stream &s)
{
    std::string out;
    char c;
    while (ats_stream_take(s, c))
        out += c;
    return out;
}

// The bytes of a literal, NUL bytes included.
template <std::size_t N>
std::string bytes(const char (&text)[N])
{
    // Leaves out only the terminator the compiler adds. Building the string from the bare pointer
    // would stop at the first NUL inside.
    return std::string(text, N - 1);
}

// Puts the ring at the given offsets with `unread` bytes waiting from rd on.
void place(ats_report_stream &s, std::size_t rd, const std::string &unread)
{
    ats_stream_clear(s);
    s.rd = s.buf + rd;
    for (std::size_t i = 0; i < unread.size(); ++i)
        s.buf[(rd + i) % ATS_STREAM_SIZE] = unread[i];
    // Wraps like the ring does: 2046 and four bytes give 2. The unread text must be shorter than
    // the ring, because equal positions mean empty.
    s.wr = s.buf + (rd + unread.size()) % ATS_STREAM_SIZE;
}

TEST(ReadRing, UnsetPositionsCountAsEmptyAndAreSetBeforeTheFirstRead)
{
    // Both positions are null here. Taking a byte must report empty without following them, and
    // make_room then points them at the buffer.
    ats_report_stream s{};
    char c;
    EXPECT_FALSE(ats_stream_take(s, c));
    EXPECT_TRUE(ats_stream_make_room(s));
    EXPECT_EQ(s.rd, s.buf);
    EXPECT_EQ(s.wr, s.buf);
}

TEST(ReadRing, ChunkLosesItsNulBytesOnlyAndKeepsAtMost511Bytes)
{
    struct row {
        const char *name;
        std::string chunk;
        std::string kept;
    };
    const row rows[] = {
        {"a NUL inside", bytes("OK\0XY"), "OKXY"},
        {"NUL bytes first and last", bytes("\0\0+NUL: 1\0"), "+NUL: 1"},
        {"a final result behind a NUL", bytes("+NUL: 1\0\r\nOK\r\n"), "+NUL: 1\r\nOK\r\n"},
        {"only NUL bytes", std::string(5, '\0'), ""},
    };
    for (const row &r : rows) {
        ats_report_stream s{};
        ats_stream_clear(s);
        EXPECT_EQ(ats_stream_append(s, r.chunk.data(), r.chunk.size()), r.kept.size()) << r.name;
        // The writer moves on by the bytes kept, not by the chunk's size, so no gaps are left in
        // the ring.
        EXPECT_EQ(s.wr - s.buf, static_cast<std::ptrdiff_t>(r.kept.size())) << r.name;
        EXPECT_EQ(take_all(s), r.kept) << r.name;
    }

    ats_report_stream s{};
    ats_stream_clear(s);
    const std::string big(600, 'a');
    // Of 600 bytes only 511 are stored, and the return value is how a caller learns this.
    EXPECT_EQ(ats_stream_append(s, big.data(), big.size()), ATS_CHUNK_MAX);
    EXPECT_EQ(take_all(s).size(), ATS_CHUNK_MAX);
}

TEST(ReadRing, ReaderZeroesWhatItTakesAndSkipsNulBytes)
{
    ats_report_stream s{};
    // The length is given because the text contains NUL bytes. They are put straight into the
    // buffer, since append would have removed them.
    place(s, 10, std::string("A\0\0B", 4));
    EXPECT_EQ(take_all(s), "AB");
    for (std::size_t i = 10; i < 14; ++i)
        EXPECT_EQ(s.buf[i], '\0');
    EXPECT_TRUE(ats_stream_empty(s));
}

TEST(ReadRing, ReaderWrapsFrom2047ToZero)
{
    ats_report_stream s{};
    // The four bytes land at 2046, 2047, 0 and 1.
    place(s, 2046, "wxyz");
    EXPECT_EQ(s.wr, s.buf + 2);
    EXPECT_EQ(take_all(s), "wxyz");
}

TEST(ReadRing, HighWaterRule)
{
    struct row {
        const char *name;
        std::size_t rd;
        std::size_t unread;
        bool room;
        std::size_t wr_after; // offset of the writer after the rule
    };
    // The rule starts when the writer is at 1536 or beyond. With the reader at 600 and the writer
    // at 1600, the writer goes back to 0, since 511 new bytes end below 600; the reader gets there
    // by skipping the zeroed rest of the buffer. At 512 the reader is not yet beyond the limit. A
    // wrapped writer needs a chunk's distance: 452 to 700 leaves only 248 bytes, 352 to 1200
    // leaves 848.
    const row rows[] = {
        {"below the mark: append where the writer is", 100, 200, true, 300},
        {"empty at the mark: both restart", 1600, 0, true, 0},
        {"reader beyond 512: the writer restarts", 600, 1000, true, 0},
        {"reader at 512: postponed", 512, 1100, false, 1612},
        {"reader at the start: postponed", 0, 1536, false, 1536},
        {"wrapped writer too close to the reader: postponed", 700, 1800, false, 452},
        {"wrapped writer with a chunk of room: append", 1200, 1200, true, 352},
    };
    for (const row &r : rows) {
        ats_report_stream s{};
        place(s, r.rd, std::string(r.unread, 'u'));
        EXPECT_EQ(ats_stream_make_room(s), r.room) << r.name;
        EXPECT_EQ(static_cast<std::size_t>(s.wr - s.buf), r.wr_after) << r.name;
        // After a refusal nothing may be appended, as the chunk could run over unread bytes.
        if (r.room) {
            // A full chunk never reaches the unread bytes.
            const std::string chunk(ATS_CHUNK_MAX, 'n');
            ats_stream_append(s, chunk.data(), chunk.size());
            EXPECT_EQ(take_all(s), std::string(r.unread, 'u') + chunk) << r.name;
        }
    }
}

TEST(ReadRing, LongRunOfChunksKeepsEveryByteInOrder)
{
    ats_report_stream s{};
    ats_stream_clear(s);
    std::string sent, got;
    for (int i = 0; i < 200; ++i) {
        // The sizes range from 37 to 506 bytes, below the 511 limit, so append never cuts a chunk.
        // Together they come to at least 7400 bytes, more than three times the ring.
        const std::string chunk(static_cast<std::size_t>(37 + i * 13 % 470),
                                static_cast<char>('a' + i % 26));
        if (!ats_stream_make_room(s)) {
            // What a postponed read waits for: the collector takes the lines.
            got += take_all(s);
            // An emptied ring must have room; otherwise a postponed read would wait for ever.
            ASSERT_TRUE(ats_stream_make_room(s));
        }
        ats_stream_append(s, chunk.data(), chunk.size());
        sent += chunk;
        // Read half of what waits, so the reader trails the writer.
        char c;
        // Chunks of more than 200 bytes grow the backlog and smaller ones let it shrink, so the
        // distance between the positions keeps changing.
        for (std::size_t k = 0; k < chunk.size() / 2 + 100 && ats_stream_take(s, c); ++k)
            got += c;
    }
    got += take_all(s);
    EXPECT_EQ(got, sent);
}

} // namespace
