// The daemon's log stays below its limit: a line that would pass it moves the log to tessa.log.1 first.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tessard/core/daemon_limits.h"
#include "tessard/core/daemon_log.h"
#include "tests/unit/temp_root.h"

namespace {

class DaemonLog : public TempRoot {
  protected:
    // A file that cannot be looked up gives -1, which keeps a missing log apart from an empty one,
    // whose size is 0.
    long size(const std::string &p) const
    {
        struct stat st;
        return stat(path(p).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
};

// "[%16s: %4d]:" is 24 characters.
const std::string head = "[            test:    7]:";

TEST_F(DaemonLog, LineThatWouldPassTheLimitStartsANewLog)
{
    struct row {
        const char *name;
        long before;   // size of the log before the line
        bool moved;
    };
    const std::string text(40, 'z');
    // The size on disk of one logged line: header, text and the newline. The rows count back from
    // the limit with it.
    const long line = static_cast<long>(head.size() + text.size() + 1);
    // The limit itself is allowed: a log of ATS_LOG_LIMIT - line bytes ends exactly at it and
    // stays, while one byte more gives ATS_LOG_LIMIT + 1 and moves it. The check is made before
    // writing, so a log already past the limit moves aside whole.
    const row rows[] = {
        {"well below", 1000, false},
        {"ends exactly at the limit", ATS_LOG_LIMIT - line, false},
        {"one byte past", ATS_LOG_LIMIT - line + 1, true},
        {"already past", ATS_LOG_LIMIT + 5000, true},
    };
    for (const row &r : rows) {
        const std::string old(static_cast<std::size_t>(r.before), 'o');
        write("/var/at/tessa.log", old);
        // The text "older" shows whether a move took place: it survives if not, and is replaced by
        // the old log if so.
        write("/var/at/tessa.log.1", "older");
        ats_log(1, "test", 7, "%s\n", text.c_str());
        if (r.moved) {
            EXPECT_EQ(read("/var/at/tessa.log.1"), old) << r.name;
            EXPECT_EQ(read("/var/at/tessa.log"), head + text + "\n") << r.name;
        } else {
            EXPECT_EQ(read("/var/at/tessa.log.1"), "older") << r.name;
            EXPECT_EQ(size("/var/at/tessa.log"), r.before + line) << r.name;
        }
    }
}

// Three lines written together: in one batch; two held, the third logged at
// once (so the held ones must go first); or all held and then written.
enum class together { batch, held_then_line, held_then_written };

// The writer given to ats_log_hold receives nothing but the log, so its text and line count travel
// in globals. g_writes counts how often it was called.
std::string g_text;
int g_held_count = 0;
int g_writes = 0;

void write_held_lines(ats_log_batch &log)
{
    ++g_writes;
    for (int i = 0; i < g_held_count; ++i)
        log.add("test", 7, "%d:%s\n", i, g_text.c_str());
}

void log_three(together how, const std::string &text)
{
    g_text = text;
    switch (how) {
    case together::batch: {
        // The batch ends with this block, so its lines are in the file by the time the caller
        // reads it.
        ats_log_batch batch(1);
        for (int i = 0; i < 3; ++i)
            batch.add("test", 7, "%d:%s\n", i, text.c_str());
        return;
    }
    case together::held_then_line:
        g_held_count = 2;
        ats_log_hold(1, write_held_lines);
        ats_log(1, "test", 7, "%d:%s\n", 2, text.c_str());
        return;
    case together::held_then_written:
        g_held_count = 3;
        ats_log_hold(1, write_held_lines);
        ats_log_hold(1, write_held_lines); // held once, written once
        ats_log_write_held();
        return;
    }
}

TEST_F(DaemonLog, LinesLoggedTogetherMoveTheLogAsideBeforeTheSameLineAsSingleLines)
{
    const std::string text(40, 'z');
    // The extra 2 is the number and colon in front of the text, such as "0:".
    const long line = static_cast<long>(head.size() + 2 + text.size() + 1);
    const std::string lines[3] = {head + "0:" + text + "\n", head + "1:" + text + "\n",
                                  head + "2:" + text + "\n"};
    struct row {
        const char *name;
        long before;
        int first_in_new; // the first line that goes to the new log; 3: none
    };
    const row rows[] = {
        {"all fit", ATS_LOG_LIMIT - 3 * line, 3},
        {"third passes", ATS_LOG_LIMIT - 3 * line + 1, 2},
        {"second passes", ATS_LOG_LIMIT - 2 * line + 1, 1},
        {"first passes", ATS_LOG_LIMIT - line + 1, 0},
    };
    for (const together how :
         {together::batch, together::held_then_line, together::held_then_written}) {
        for (const row &r : rows) {
            const std::string old(static_cast<std::size_t>(r.before), 'o');
            write("/var/at/tessa.log", old);
            write("/var/at/tessa.log.1", "older");
            g_writes = 0;
            log_three(how, text);
            ats_log_write_held(); // nothing is held any more: nothing goes twice
            // A batch never uses the held writer. In the other two ways it runs once, although one
            // of them registers it twice and ats_log_write_held is called again here.
            EXPECT_EQ(g_writes, how == together::batch ? 0 : 1) << r.name;
            const bool moved = r.first_in_new < 3;
            std::string before_move = old;
            std::string after_move = moved ? "" : old;
            for (int i = 0; i < 3; ++i)
                (i < r.first_in_new && moved ? before_move : after_move) += lines[i];
            const int way = static_cast<int>(how);
            EXPECT_EQ(read("/var/at/tessa.log.1"), moved ? before_move : "older")
                << r.name << " " << way;
            EXPECT_EQ(read("/var/at/tessa.log"), after_move) << r.name << " " << way;
        }
    }
}

TEST_F(DaemonLog, FloodKeepsBothFilesBelowTheLimit)
{
    // One call per line, and all lines in one batch.
    for (const bool batched : {false, true}) {
        (void)unlink(path("/var/at/tessa.log").c_str());
        (void)unlink(path("/var/at/tessa.log.1").c_str());
        {
            // The batch exists in both modes and stays empty when lines are logged singly. The
            // inner block ends it before the sizes are checked.
            ats_log_batch batch(1);
// The macro holds the format and its two arguments, so both calls log exactly the same text.
#define FLOOD_LINE "=write AT_REQ_E event==atevent_wr_pos=%d,atevent_rd_pos=%d=\n", i % 32, i % 31
            for (int i = 0; i < 10000; ++i) {
                if (batched)
                    batch.add("at_client_handle", 55, FLOOD_LINE);
                else
                    ats_log(1, "at_client_handle", 55, FLOOD_LINE);
            }
#undef FLOOD_LINE
        }
        EXPECT_LE(size("/var/at/tessa.log"), ATS_LOG_LIMIT) << batched;
        // The log moves just when the next line would not fit, so the old file falls short of the
        // limit by less than one line, and these lines are well under 200 characters.
        EXPECT_GT(size("/var/at/tessa.log.1"), ATS_LOG_LIMIT - 200) << batched;
        EXPECT_LE(size("/var/at/tessa.log.1"), ATS_LOG_LIMIT) << batched;
        EXPECT_FALSE(exists("/var/at/tessa.log.2")) << batched;
        const std::string log = read("/var/at/tessa.log");
        // This is the last line logged: for i = 9999, i % 32 is 15 and i % 31 is 17. It must be in
        // the current log, not in the one moved aside.
        EXPECT_NE(log.find("atevent_wr_pos=15,atevent_rd_pos=17=\n"), std::string::npos) << batched;
        // Whole lines on both sides of the move.
        EXPECT_EQ(log.rfind("[", 0), 0u) << batched;
        // The old file ends in a newline, so no line was split between the two files.
        EXPECT_EQ(read("/var/at/tessa.log.1").back(), '\n') << batched;
    }
}

} // namespace
