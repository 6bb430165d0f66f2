// Listings of directories and patterns: order, hidden entries, unreadable
// files, hidden groups, and the process's directory afterwards.
#include "corvad/protocol/listing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "corvad/base/config.h"
#include "corvad/base/system_accounts.h"
#include "corvad/protocol/paths.h"
#include "tests/unit/temp_root.h"

namespace {

// Builds a small directory, lists it through dirlist into memory and compares the text, with lines
// ending in CR LF. Options come from a temporary configuration file holding one global section.
// The listing runs under another effective user when the tests run as root, because root would
// pass the permission checks. The configuration, hidegroups and cwd_path are process-wide, so the
// fixture sets them before each of its tests. The last test checks separately how a matched path
// is turned into the name shown to the client.
void load_config(const std::string &body)
{
    char path[] = "/tmp/dirlist_test_conf.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text = "global {\n" + body + "}\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    configpath = path;
    config_init();
    // config_init has read the file by now, so it can go; the parsed options stay in memory.
    unlink(path);
}

// Runs the listing with the effective user `uid` (when running as root), so
// that permissions count.
std::string listing(const std::string &path, bool long_format, bool show_hidden,
                    uid_t uid = 65534)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    // Only root can change to another effective user and back. Otherwise the listing runs as the
    // current user, and uid has no effect.
    const bool root = geteuid() == 0;
    if (root) {
        EXPECT_EQ(seteuid(uid), 0);
    }
    dirlist(path, out, long_format, show_hidden);
    if (root) {
        EXPECT_EQ(seteuid(0), 0);
    }
    // Closing the stream brings buf and len up to date, so the text is taken after it. The buffer
    // then belongs to the caller and is freed here.
    fclose(out);
    std::string text(buf, len);
    free(buf);
    return text;
}

class Dirlist : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The listing may run as user 65534, who needs read and search permission on the
        // directory.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        for (const char *name : {"b.txt", "a.txt", "c.log", ".hidden"})
            make(name, 0644);
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
        load_config("");
        hidegroups.clear();
        // Kept equal to the real working directory set on the next line, as dirlist brings the
        // process back to the session's directory.
        cwd_path = "/";
        ASSERT_EQ(chdir("/"), 0);
    }
    void TearDown() override
    {
        hidegroups.clear();
        cwd_path.clear();
    }
    void make(const char *name, mode_t mode)
    {
        std::string path = dir + "/" + name;
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // The mode given to open is reduced by the umask; fchmod sets exactly the one asked for.
        ASSERT_EQ(fchmod(fd, mode), 0);
        close(fd);
    }
    gw_test::temp_root tree{"dirlist_test"};
    const std::string dir = tree.dir();
};

TEST_F(Dirlist, DirectoryNamesSorted)
{
    EXPECT_EQ(listing(dir, false, false), "a.txt\r\nb.txt\r\nc.log\r\nsub\r\n");
}

// The entries starting with a dot form a second sorted block after the others, instead of being
// mixed in at the front.
TEST_F(Dirlist, HiddenEntriesFollowSortedOnTheirOwn)
{
    EXPECT_EQ(listing(dir, false, true),
              "a.txt\r\nb.txt\r\nc.log\r\nsub\r\n.\r\n..\r\n.hidden\r\n");
}

TEST_F(Dirlist, LongLinesOfDirectoryShowBareNames)
{
    std::string text = listing(dir, true, false);
    // The blank before the name shows that the name stands there without a directory in front of
    // it.
    EXPECT_NE(text.find(" a.txt\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(dir), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 10), "-rw-r--r--");
}

// A pattern's short lines give the bare name, but its long lines give the whole matched path,
// unlike those of a directory.
TEST_F(Dirlist, PatternLinesShowWholePath)
{
    EXPECT_EQ(listing(dir + "/*.txt", false, false), "a.txt\r\nb.txt\r\n");
    std::string text = listing(dir + "/*.txt", true, false);
    EXPECT_NE(text.find(" " + dir + "/a.txt\r\n"), std::string::npos) << text;
}

TEST_F(Dirlist, EmptyResults)
{
    EXPECT_EQ(listing(dir + "/*.none", false, false), "");
    EXPECT_EQ(listing(dir + "/missing", true, false), "");
    EXPECT_EQ(listing(dir + "/./*", false, false), "");
    // The pattern matches .hidden by name, yet the entry is left out because show_hidden is false.
    EXPECT_EQ(listing(dir + "/.h*", false, false), "");
}

// Mode 0 denies reading even to the file's owner, so the test also works when it does not run as
// root.
TEST_F(Dirlist, UnreadableFilesOnlyWithShowNonreadable)
{
    make("secret", 0);
    EXPECT_EQ(listing(dir, false, false), "a.txt\r\nb.txt\r\nc.log\r\nsub\r\n");
    load_config("  SHOW_NONREADABLE_FILES=\"YES\"\n");
    EXPECT_EQ(listing(dir, false, false), "a.txt\r\nb.txt\r\nc.log\r\nsecret\r\nsub\r\n");
}

TEST_F(Dirlist, DirectoryThatCannotBeEnteredListsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to list as another user";
    // The directory belongs to root with mode 0700, so user 65534 can neither read nor enter it.
    // The readable file inside must not show up.
    ASSERT_EQ(chmod((dir + "/sub").c_str(), 0700), 0);
    make("sub/inner", 0644);
    EXPECT_EQ(listing(dir + "/sub", false, false), "");
}

TEST_F(Dirlist, ProcessReturnsToSessionDirectory)
{
    // cwd_path and the real directory are both moved to sub, while the listing is of its parent.
    // The getcwd below shows that the process came back.
    cwd_path = dir + "/sub";
    ASSERT_EQ(chdir(cwd_path.c_str()), 0);
    EXPECT_EQ(listing(dir, false, false, 0), "a.txt\r\nb.txt\r\nc.log\r\nsub\r\n");
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(std::string(here), cwd_path);
    // Leaves the scratch directory before the fixture is destroyed.
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(Dirlist, HiddenGroupsAreLeftOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files other groups";
    ASSERT_EQ(chown((dir + "/b.txt").c_str(), 0, 4242), 0);
    ASSERT_EQ(chown((dir + "/a.txt").c_str(), 0, 0), 0);
    // Group 0 is named as well but is never hidden, so a.txt stays in the listing and b.txt alone
    // is left out.
    load_config("  HIDE_GROUP=\"4242,0\"\n");
    hidegroups_init();
    EXPECT_EQ(listing(dir, false, false, 0), "a.txt\r\nc.log\r\nsub\r\n");
    // Asking for the hidden file by its own path gives nothing either.
    EXPECT_EQ(listing(dir + "/b.txt", true, false, 0), "");
}

TEST(Hidegroups, NumbersAndNamesButNeverGroupZero)
{
    const std::optional<group_record> gr = group_by_id(0);
    std::string zero_name = gr ? gr->name : "root";
    // Only 4242 and 12 remain. Group 0 is dropped both as a number and by its name, and the
    // unknown name, the empty item and 0x10 add nothing.
    load_config("  HIDE_GROUP=\"0," + zero_name + ",4242,no-such-group-here,12,,0x10\"\n");
    hidegroups_init();
    EXPECT_EQ(hidegroups, (std::vector<gid_t>{4242, 12}));
    // A second call builds the list afresh.
    hidegroups_init();
    EXPECT_EQ(hidegroups.size(), 2u);
    load_config("");
    hidegroups_init();
    EXPECT_TRUE(hidegroups.empty());
}

}  // namespace

TEST(NlstName, ThePathThePatternProduced)
{
    const struct {
        const char *sent, *match, *cwd, *shown;
    } rows[] = {
        {"*.txt", "/d/four.txt", "/d", "four.txt"},                // no directory part
        {"pub/*.txt", "/d/pub/four.txt", "/d", "pub/four.txt"},
        {"pub/*.txt", "/pub/four.txt", "/", "pub/four.txt"},
        {"/pub/*.txt", "/pub/four.txt", "/d", "/pub/four.txt"},
        {"../x/f?.c", "/x/f1.c", "/d", "../x/f1.c"},               // kept as written
        {"pub//*.txt", "/d/pub/a.txt", "/d", "pub//a.txt"},
        {"p*/*.txt", "/d/pub/a.txt", "/d", "pub/a.txt"},           // wildcard directory
        {"p*/*.txt", "/pub/a.txt", "/", "pub/a.txt"},
        {"../p*/a", "/p1/a", "/d", "/p1/a"},                       // outside: whole match
        {"/[ab]*/x", "/a1/x", "/d", "/a1/x"},
        {"caf\xc3\xa9/*", "/d/caf\xc3\xa9/x", "/d", "caf\xc3\xa9/x"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(nlst_name(r.sent, r.match, r.cwd), r.shown) << r.sent;
}
