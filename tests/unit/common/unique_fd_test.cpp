// The descriptor owner: it closes what it owns exactly once, hands ownership
// on when moved, and never closes what it gave up.
#include "common/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace {

static_assert(!std::is_copy_constructible_v<gw::unique_fd>);
static_assert(!std::is_copy_assignable_v<gw::unique_fd>);
static_assert(std::is_nothrow_move_constructible_v<gw::unique_fd>);
static_assert(std::is_nothrow_move_assignable_v<gw::unique_fd>);
static_assert(!std::is_convertible_v<int, gw::unique_fd>, "ownership is taken only explicitly");

bool is_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// A fresh descriptor to own.
int open_one()
{
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(UniqueFd, OwnsNothingByDefault)
{
    gw::unique_fd none;
    EXPECT_EQ(none.get(), -1);
    EXPECT_FALSE(none.valid());
    gw::unique_fd negative(-1);
    EXPECT_FALSE(negative.valid());
    EXPECT_EQ(negative.close(), 0);
}

TEST(UniqueFd, ClosesWhenItGoes)
{
    const int fd = open_one();
    {
        gw::unique_fd owner(fd);
        EXPECT_EQ(owner.get(), fd);
        EXPECT_TRUE(owner.valid());
    }
    EXPECT_FALSE(is_open(fd));
}

TEST(UniqueFd, MoveHandsOwnershipOn)
{
    const int fd = open_one();
    gw::unique_fd first(fd);
    gw::unique_fd second(std::move(first));
    EXPECT_EQ(first.get(), -1);  // NOLINT(bugprone-use-after-move): the moved-from owner is empty
    EXPECT_EQ(second.get(), fd);
    first.reset();  // owns nothing: closes nothing
    EXPECT_TRUE(is_open(fd));
    {
        gw::unique_fd third = std::move(second);
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));
}

TEST(UniqueFd, MoveAssignmentClosesTheOldOne)
{
    const int a = open_one();
    const int b = open_one();
    gw::unique_fd target(a);
    gw::unique_fd source(b);
    target = std::move(source);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(target.get(), b);
    EXPECT_EQ(source.get(), -1);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(is_open(b));

    gw::unique_fd &same = target;
    target = std::move(same);
    EXPECT_EQ(target.get(), b);
    EXPECT_TRUE(is_open(b));
}

TEST(UniqueFd, ReleaseGivesUpWithoutClosing)
{
    const int fd = open_one();
    {
        gw::unique_fd owner(fd);
        EXPECT_EQ(owner.release(), fd);
        EXPECT_EQ(owner.get(), -1);
    }
    EXPECT_TRUE(is_open(fd));
    close(fd);
}

TEST(UniqueFd, ResetClosesAndTakesTheNewOne)
{
    const int a = open_one();
    const int b = open_one();
    gw::unique_fd owner(a);
    owner.reset(a);  // the same descriptor again: still open, still owned
    EXPECT_TRUE(is_open(a));
    owner.reset(b);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(owner.get(), b);
    owner.reset();
    EXPECT_FALSE(is_open(b));
    EXPECT_EQ(owner.get(), -1);
}

TEST(UniqueFd, CloseReportsItsResult)
{
    const int fd = open_one();
    gw::unique_fd owner(fd);
    EXPECT_EQ(owner.close(), 0);
    EXPECT_FALSE(is_open(fd));
    EXPECT_EQ(owner.get(), -1);

    // A descriptor closed behind the owner's back: close says so.
    const int stale = open_one();
    ASSERT_EQ(::close(stale), 0);
    gw::unique_fd gone(stale);
    EXPECT_EQ(gone.close(), -1);
    EXPECT_EQ(errno, EBADF);
}

// An error path returns with the failed call's errno while the owner closes
// on the way out: the close must not overwrite it.
TEST(UniqueFd, ClosingOnTheWayOutKeepsErrno)
{
    const int stale = open_one();
    ASSERT_EQ(::close(stale), 0);  // this close will fail with EBADF
    {
        gw::unique_fd owner(stale);
        errno = ENOSPC;
    }
    EXPECT_EQ(errno, ENOSPC);

    const int fd = open_one();
    {
        gw::unique_fd owner(fd);
        errno = EACCES;
    }
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(is_open(fd));
}

}  // namespace
