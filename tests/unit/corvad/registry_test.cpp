// The session registry: record layout, reuse of free records, counting and
// clearing.  Each session is a forked child, as in the server.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvad/base/registry.h"
#include "corvad/base/session_state.h"
#include "tests/unit/temp_root.h"

namespace {

class RegistryTest : public ::testing::Test {
protected:
    gw_test::temp_root tree{"corvad-registry", gw_test::temp_root::gateway_root, {"/var/run"}};
    const std::string root = tree.dir();

    std::vector<corvadutmp_record> records()
    {
        std::vector<corvadutmp_record> out;
        FILE *f = fopen((root + "/var/run/corvadutmp").c_str(), "rb");
        if (!f)
            return out;
        corvadutmp_record r;
        while (fread(&r, sizeof r, 1, f) == 1)
            out.push_back(r);
        fclose(f);
        return out;
    }

    // A session that logs in as `name` and then ends in order or not; its pid.
    pid_t session(const char *name, bool orderly, const std::string &host = "192.0.2.7")
    {
        const live_session s = start(name, host);
        finish(s, orderly);
        return s.pid;
    }

    struct live_session {
        pid_t pid;
        int release;  // writing a byte (or closing) lets the session end
    };

    // A session that logs in and stays until finish(): it holds its record
    // while the test looks.
    live_session start(const char *name, const std::string &host = "192.0.2.7")
    {
        int logged_in[2], release[2];
        EXPECT_EQ(pipe(logged_in), 0);
        EXPECT_EQ(pipe(release), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(logged_in[0]);
            close(release[1]);
            strcpy(login.user, name);
            conn.remotehostname = host;
            corvadutmp_init();
            corvadutmp_log(1);
            char orderly = 0;
            if (write(logged_in[1], "x", 1) != 1 || read(release[0], &orderly, 1) != 1)
                _exit(1);
            if (orderly == 'o')
                corvadutmp_end();
            _exit(0);  // otherwise like a killed session: no exit handling
        }
        close(logged_in[1]);
        close(release[0]);
        char ready;
        EXPECT_EQ(read(logged_in[0], &ready, 1), 1);
        close(logged_in[0]);
        return {pid, release[1]};
    }

    void finish(const live_session &s, bool orderly)
    {
        EXPECT_EQ(write(s.release, orderly ? "o" : "k", 1), 1);
        close(s.release);
        int status;
        waitpid(s.pid, &status, 0);
    }
};

TEST_F(RegistryTest, LoginRecordFieldsAndFreeRecordReuse)
{
    const live_session first = start("alice");
    const pid_t second = session("bob", true);
    auto r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].in_use, 1);
    EXPECT_EQ(r[0].pid, first.pid);
    EXPECT_STREQ(r[0].username, "alice");
    EXPECT_STREQ(r[0].hostname, "192.0.2.7");
    EXPECT_EQ(r[1].in_use, 0);      // ended in order: free, with its pid and the logout time
    EXPECT_EQ(r[1].pid, second);
    EXPECT_EQ(r[1].username[0], '\0');
    EXPECT_GT(r[1].login_time, 0);

    const live_session third = start("carol");
    r = records();
    ASSERT_EQ(r.size(), 2u);        // the free record was taken again
    EXPECT_EQ(r[1].pid, third.pid);
    EXPECT_STREQ(r[1].username, "carol");

    corvadutmp_init();
    EXPECT_EQ(corvadutmp_usercount("*"), 2);
    EXPECT_EQ(corvadutmp_usercount("alice"), 1);
    EXPECT_EQ(corvadutmp_usercount("Alice"), 0);
    EXPECT_EQ(corvadutmp_pidexists(first.pid), 1);
    EXPECT_EQ(corvadutmp_pidexists(second), 0);
    corvadutmp_end();
    finish(first, true);
    finish(third, true);
}

TEST_F(RegistryTest, RecordOfAKilledSessionIsNotInUse)
{
    const live_session killed = start("alice");
    const live_session alive = start("bob");
    finish(killed, false);           // its record stays marked in use
    auto r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].in_use, 1);

    corvadutmp_init();
    EXPECT_EQ(corvadutmp_pidexists(killed.pid), 0);
    EXPECT_EQ(corvadutmp_pidexists(alive.pid), 1);
    EXPECT_EQ(corvadutmp_usercount("*"), 1);
    EXPECT_FALSE(corvadutmp_live(0, r[0]));
    EXPECT_TRUE(corvadutmp_live(1, r[1]));
    // A record naming a live process that does not hold its lock (a reused
    // pid) is not in use either.
    corvadutmp_record forged = r[0];
    forged.pid = alive.pid;
    EXPECT_FALSE(corvadutmp_live(0, forged));
    corvadutmp_end();

    // The next login takes the stale record.
    const live_session next = start("carol");
    r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].pid, next.pid);
    EXPECT_STREQ(r[0].username, "carol");
    finish(next, true);
    finish(alive, true);
}

TEST_F(RegistryTest, LongNamesFillTheirFields)
{
    const std::string host(300, 'h');
    session("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl", false, host);
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::string(r[0].username), std::string("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl"));
    EXPECT_EQ(std::string(r[0].hostname, sizeof r[0].hostname), std::string(256, 'h'));
    EXPECT_EQ(r[0].reserved2[0], 0);
    EXPECT_GT(r[0].login_time, 0);
}

TEST_F(RegistryTest, SessionWithoutLoginWritesNothing)
{
    const pid_t pid = fork();
    if (pid == 0) {
        corvadutmp_init();
        corvadutmp_end();
        corvadutmp_end();  // a second call does nothing
        _exit(0);
    }
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(records().empty());
}

TEST_F(RegistryTest, ClearingByPid)
{
    const live_session bob = start("bob");
    const pid_t ended = session("alice", true);
    finish(bob, false);
    const pid_t killed = bob.pid;
    // The listening process has no registry open: it opens it for the call.
    corvadutmp_clear_stale(ended);
    corvadutmp_clear_stale(killed);
    auto r = records();
    ASSERT_EQ(r.size(), 2u);
    const corvadutmp_record zero{};
    EXPECT_EQ(memcmp(&r[0], &zero, sizeof zero), 0);
    EXPECT_EQ(r[1].pid, ended);     // a record cleared in order keeps its pid and time
    corvadutmp_remove_pid(ended);
    r = records();
    EXPECT_EQ(memcmp(&r[1], &zero, sizeof zero), 0);
}

TEST_F(RegistryTest, NothingCountsWhileClosed)
{
    session("alice", false);
    EXPECT_EQ(corvadutmp_usercount("*"), 0);
    corvadutmp_record r;
    EXPECT_FALSE(corvadutmp_read(0, &r));
}

}  // namespace
