// Pattern expansion within its budget: trees whose directories link back to
// themselves end quickly with bounded results, and every other expansion is
// exactly glob's.
#include "corvad/protocol/listing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "corvad/base/config.h"
#include "corvad/protocol/paths.h"
#include "tests/unit/temp_root.h"

namespace {

std::vector<std::string> plain_glob(const std::string &pattern, int flags = 0)
{
    glob_t matches{};
    glob(pattern.c_str(), flags, nullptr, &matches);
    std::vector<std::string> out(matches.gl_pathv, matches.gl_pathv + matches.gl_pathc);
    globfree(&matches);
    return out;
}

struct expansion {
    std::vector<std::string> paths;
    bool cut;
};

expansion budget_glob(const std::string &pattern, std::size_t budget = GLOB_BUDGET)
{
    glob_t matches{};
    const bool cut = listing_glob(pattern.c_str(), 0, &matches, budget);
    expansion out{{matches.gl_pathv, matches.gl_pathv + matches.gl_pathc}, cut};
    globfree(&matches);
    return out;
}

// "*/*/.../*" with `levels` components after `dir`.
std::string levels_pattern(const std::string &dir, int levels)
{
    std::string pattern = dir;
    for (int i = 0; i < levels; ++i)
        pattern += "/*";
    return pattern;
}

std::string listing(const std::string &path, bool long_format, bool show_hidden)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    dirlist(path, out, long_format, show_hidden);
    fclose(out);
    std::string text(buf, len);
    free(buf);
    return text;
}

class GlobBudget : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        // An ordinary part: files, a hidden file and a nested directory.
        ASSERT_EQ(mkdir((dir + "/plain").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir + "/plain/sub").c_str(), 0755), 0);
        for (const char *name : {"plain/b.txt", "plain/a.txt", "plain/.hidden", "plain/sub/x.log",
                                 "plain/sub/y.txt"})
            make(name);
        ASSERT_EQ(symlink("a.txt", (dir + "/plain/link").c_str()), 0);
        // The hostile part: two directory links to the directory itself, as
        // storage written by other systems may hold, and one file.
        ASSERT_EQ(mkdir((dir + "/loop").c_str(), 0755), 0);
        ASSERT_EQ(symlink(".", (dir + "/loop/a").c_str()), 0);
        ASSERT_EQ(symlink(".", (dir + "/loop/b").c_str()), 0);
        make("loop/f");
        config_init();
        hidegroups.clear();
        cwd_path = "/";
        ASSERT_EQ(chdir("/"), 0);
    }
    void TearDown() override
    {
        cwd_path.clear();
    }
    void make(const char *name)
    {
        int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    gw_test::temp_root tree{"glob_budget_test"};
    const std::string dir = tree.dir();
};

TEST_F(GlobBudget, SelfLinkedTreeEndsWithinTheBudget)
{
    const std::string pattern = levels_pattern(dir + "/loop", 20);
    const auto start = std::chrono::steady_clock::now();
    const expansion result = budget_glob(pattern);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(result.cut);
    EXPECT_LE(result.paths.size(), GLOB_BUDGET);
    // Unbounded, the last level alone would hold 3 * 2^19 paths.
    EXPECT_LT(seconds, 60.0);
    // Whatever came back is a real match of all twenty levels.
    for (const std::string &path : result.paths)
        EXPECT_EQ(path.size(), dir.size() + 5 + 2 * 20) << path;
}

TEST_F(GlobBudget, SelfLinkedListingEndsAndReturnsToSessionDirectory)
{
    cwd_path = dir + "/plain";
    ASSERT_EQ(chdir(cwd_path.c_str()), 0);
    const std::string text = listing(levels_pattern(dir + "/loop", 20), false, false);
    EXPECT_LE(text.size(), GLOB_BUDGET * 3);
    // The listing goes on as usual for an ordinary pattern afterwards.
    EXPECT_EQ(listing(dir + "/plain/*.txt", false, false), "a.txt\r\nb.txt\r\n");
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(std::string(here), cwd_path);
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(GlobBudget, ShallowSelfLinkedPatternsAreExpandedInFull)
{
    // Eight levels read a few thousand entries: far within the budget.
    for (int levels = 1; levels <= 8; ++levels) {
        const std::string pattern = levels_pattern(dir + "/loop", levels);
        const expansion result = budget_glob(pattern);
        EXPECT_FALSE(result.cut) << levels;
        EXPECT_EQ(result.paths, plain_glob(pattern)) << levels;
        // a and b lead on at every level, and f ends each path.
        EXPECT_EQ(result.paths.size(), 3u << (levels - 1)) << levels;
    }
    EXPECT_EQ(listing(dir + "/loop/*/*", false, false), "a\r\nb\r\nf\r\na\r\nb\r\nf\r\n");
}

TEST_F(GlobBudget, OrdinaryExpansionsAreExactlyGlobs)
{
    const std::string p = dir + "/plain";
    const std::vector<std::string> patterns = {
        p + "/*",      p + "/*.txt",      p + "/*/*",  p + "/s*/*.txt", p + "/?.txt",
        p + "/[ab]*",  p + "/.*",         p + "/sub",  p + "/missing",  p + "/*/missing",
        p + "/a.txt",  p + "/su[b]/x.log", p + "/link", p + "/*.none",  dir + "/*/*",
    };
    for (const std::string &pattern : patterns) {
        const expansion result = budget_glob(pattern);
        EXPECT_FALSE(result.cut) << pattern;
        EXPECT_EQ(result.paths, plain_glob(pattern)) << pattern;
    }
    EXPECT_EQ(budget_glob(p + "/*").paths,
              (std::vector<std::string>{p + "/a.txt", p + "/b.txt", p + "/link", p + "/sub"}));
}

TEST_F(GlobBudget, AppendedExpansionKeepsEachPartSortedOnItsOwn)
{
    ASSERT_EQ(chdir((dir + "/plain").c_str()), 0);
    glob_t matches{};
    EXPECT_FALSE(listing_glob("*", 0, &matches));
    EXPECT_FALSE(listing_glob(".*", GLOB_APPEND, &matches));
    const std::vector<std::string> got(matches.gl_pathv, matches.gl_pathv + matches.gl_pathc);
    globfree(&matches);
    std::vector<std::string> want = plain_glob("*");
    for (const std::string &name : plain_glob(".*"))
        want.push_back(name);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got, (std::vector<std::string>{"a.txt", "b.txt", "link", "sub", ".", "..", ".hidden"}));
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(GlobBudget, CutExpansionHoldsOnlyRealMatchesInOrder)
{
    const std::string pattern = levels_pattern(dir + "/loop", 3);
    const std::vector<std::string> full = plain_glob(pattern);
    ASSERT_EQ(full.size(), 12u);
    // One open and five entries (".", "..", a, b, f) per directory; three
    // levels take 7 directories, 42 steps in all.
    EXPECT_FALSE(budget_glob(pattern, 42).cut);
    EXPECT_EQ(budget_glob(pattern, 42).paths, full);
    for (std::size_t budget = 0; budget < 42; ++budget) {
        const expansion result = budget_glob(pattern, budget);
        EXPECT_TRUE(result.cut) << budget;
        // Up to 36 steps the last directory is not even opened.
        if (budget <= 36) {
            EXPECT_LT(result.paths.size(), full.size()) << budget;
        }
        // A cut result is a part of the full one, in the same order.
        std::size_t at = 0;
        for (const std::string &path : result.paths) {
            while (at < full.size() && full[at] != path)
                ++at;
            EXPECT_LT(at, full.size()) << budget << " " << path;
        }
    }
    EXPECT_TRUE(budget_glob(pattern, 0).paths.empty());
}

TEST_F(GlobBudget, EachExpansionHasItsOwnBudget)
{
    // A cut expansion leaves nothing behind for the next one.
    EXPECT_TRUE(budget_glob(levels_pattern(dir + "/loop", 3), 5).cut);
    const expansion next = budget_glob(dir + "/plain/*.txt");
    EXPECT_FALSE(next.cut);
    EXPECT_EQ(next.paths, plain_glob(dir + "/plain/*.txt"));
}

}  // namespace
