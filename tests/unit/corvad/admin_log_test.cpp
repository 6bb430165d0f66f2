// The ADMIN_LOG follower over a real file: new entries once, whole lines only, truncations.
#include "corvad/protocol/admin_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Runs status_log_follower against a real temporary file, new for each test along with the
// follower. A test places the follower with start_at_end, appends through a separate descriptor
// and compares what next hands back. The descriptor in fd_ stays open throughout: the follower
// reads through it, and truncate_file empties the same file through it.
class Follower : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/admin_log_testXXXXXX";
        fd_ = mkstemp(tmpl);
        ASSERT_GE(fd_, 0);
        path_ = tmpl;
    }
    void TearDown() override
    {
        close(fd_);
        unlink(path_.c_str());
    }
    // Appends as another session's writer does.
    void append(const std::string &text)
    {
        // O_APPEND puts each write at the current end, so the first entry after a truncation lands
        // at offset 0.
        int w = open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(w, 0);
        ASSERT_EQ(write(w, text.data(), text.size()), ssize_t(text.size()));
        close(w);
    }
    // Empties the file in place, as a session's truncation does.
    void truncate_file() { ASSERT_EQ(ftruncate(fd_, 0), 0); }

    int fd_ = -1;
    std::string path_;
    status_log_follower f_;
};

TEST_F(Follower, SkipsWhatWasThereAndHandsOnNewEntriesOnce)
{
    append("812 1 0 connect 192.0.2.9\n812 2 0 USER bob\n");
    ASSERT_EQ(f_.start_at_end(fd_), 0);
    EXPECT_EQ(f_.next(fd_), "");
    append("812 2 0 NOOP\n812 3 2 503 PASS expected.\n");
    EXPECT_EQ(f_.next(fd_), "812 2 0 NOOP\n812 3 2 503 PASS expected.\n");
    EXPECT_EQ(f_.next(fd_), "");
    append("812 1 0 quit\n");
    EXPECT_EQ(f_.next(fd_), "812 1 0 quit\n");
}

TEST_F(Follower, WithholdsALineUntilItIsComplete)
{
    ASSERT_EQ(f_.start_at_end(fd_), 0);
    append("900 3 1 221 b");
    EXPECT_EQ(f_.next(fd_), "");
    // One write completes the first entry and begins another; next may go only as far as the line
    // end and must hold back "901 2".
    append("ye\n901 2");
    EXPECT_EQ(f_.next(fd_), "900 3 1 221 bye\n");
    append(" 0 SYST\n");
    EXPECT_EQ(f_.next(fd_), "901 2 0 SYST\n");
}

TEST_F(Follower, ALastLineBeingWrittenAtTheStartCountsAsNew)
{
    // The place has to be the start of the unfinished line, not the end of the file, or next would
    // hand on only "OP".
    append("1 1 0 connect a\n2 2 0 NO");
    ASSERT_EQ(f_.start_at_end(fd_), 0);
    append("OP\n");
    EXPECT_EQ(f_.next(fd_), "2 2 0 NOOP\n");
}

TEST_F(Follower, StartsAgainAfterTheFileWasEmptied)
{
    append("1 2 0 old entry\n");
    ASSERT_EQ(f_.start_at_end(fd_), 0);
    append("1 2 0 seen\n");
    EXPECT_EQ(f_.next(fd_), "1 2 0 seen\n");
    truncate_file();
    EXPECT_EQ(f_.next(fd_), "");
    append("2 2 0 first after truncation\n");
    EXPECT_EQ(f_.next(fd_), "2 2 0 first after truncation\n");
}

TEST_F(Follower, StartsAgainWhenTheEmptiedFileGrewPastTheOldPlace)
{
    ASSERT_EQ(f_.start_at_end(fd_), 0);
    append("1 2 0 ab\n");
    EXPECT_EQ(f_.next(fd_), "1 2 0 ab\n");
    // Emptied and refilled beyond the remembered offset before the next look.
    truncate_file();
    // The remembered place is 9 bytes in and the new content has 20, so the size alone does not
    // show the truncation. Reading on from there would give "nger entry".
    append("22 2 0 longer entry\n");
    EXPECT_EQ(f_.next(fd_), "22 2 0 longer entry\n");
}

TEST_F(Follower, FollowsTheSameFileThroughAnotherDescriptor)
{
    ASSERT_EQ(f_.start_at_end(fd_), 0);
    append("1 2 0 a\n");
    EXPECT_EQ(f_.next(fd_), "1 2 0 a\n");
    int again = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    append("1 2 0 b\n");
    EXPECT_EQ(f_.next(again), "1 2 0 b\n");
    close(again);
}

TEST_F(Follower, HandsOnAnOverlongLineInPiecesWithoutStartingAgain)
{
    ASSERT_EQ(f_.start_at_end(fd_), 0);
    std::string lng(status_log_follower::max_line + 100, 'x');
    append("1 2 0 " + lng);
    std::string got = f_.next(fd_);
    // The first piece is exactly max_line bytes and ends inside the line. The next call therefore
    // starts at a place with no line end before it, which must not pass for an emptied file.
    EXPECT_EQ(got.size(), status_log_follower::max_line);
    append("\n1 2 0 next\n");
    got += f_.next(fd_);
    EXPECT_EQ(got, "1 2 0 " + lng + "\n1 2 0 next\n");
}

TEST_F(Follower, CapsOneCallAndGivesTheRestNextTime)
{
    ASSERT_EQ(f_.start_at_end(fd_), 0);
    std::string entry = "1234 3 1 200 " + std::string(80, 'y') + "\n";
    std::string all;
    while (all.size() < 3 * status_log_follower::max_chunk)
        all += entry;
    append(all);
    std::string got = f_.next(fd_);
    // A call may run past max_chunk by up to one line, as what it returns here has to end at a
    // line end.
    EXPECT_LE(got.size(), status_log_follower::max_chunk + status_log_follower::max_line);
    EXPECT_LT(got.size(), all.size());
    EXPECT_EQ(got.back(), '\n');
    // The limit of ten calls turns a follower that stops giving text into a failed comparison
    // instead of an endless loop.
    for (int i = 0; i < 10 && got.size() < all.size(); ++i)
        got += f_.next(fd_);
    EXPECT_EQ(got, all);
}

TEST_F(Follower, ABadDescriptorGivesNothingAndKeepsThePlace)
{
    ASSERT_EQ(f_.start_at_end(fd_), 0);
    // Neither failing call may move the place set just before, or the entry appended next would be
    // lost.
    EXPECT_EQ(f_.start_at_end(-1), -1);
    EXPECT_EQ(f_.next(-1), "");
    append("1 2 0 a\n");
    EXPECT_EQ(f_.next(fd_), "1 2 0 a\n");
}

}  // namespace
