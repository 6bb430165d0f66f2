// ADMIN_LOGIN's two password words and the check against the ADMIN_PASS hash.
#include "corvad/protocol/admin_auth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitRow {
    const char *arg;
    bool ok;
    const char *admin;
    const char *root;
};

const SplitRow split_rows[] = {
    {"adminpw rootpw", true, "adminpw", "rootpw"},
    {"  adminpw   rootpw  ", true, "adminpw", "rootpw"},
    {"a b c", true, "a", "b"},
    {"adminpw", false, "", ""},
    {"adminpw ", false, "", ""},
    {"", false, "", ""},
    {"   ", false, "", ""},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", true,
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
    // 31 characters: refused, not cut into a password and a tail.
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa rootpw", false, "", ""},
    {"adminpw bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", false, "", ""},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaarootpw", false, "", ""},
};

TEST(AdminSplitPasswords, TakesTwoWordsOfAtMostThirtyCharacters)
{
    for (const SplitRow &r : split_rows) {
        std::string admin = "unset", root = "unset";
        EXPECT_EQ(admin_split_passwords(r.arg, &admin, &root), r.ok) << r.arg;
        if (r.ok) {
            EXPECT_EQ(admin, r.admin) << r.arg;
            EXPECT_EQ(root, r.root) << r.arg;
        }
    }
}

// SHA-512 hash of "rootpw", as in the sandbox's fixture shadow file.
const char rootpw_hash[] =
    "$6$gwsalt01$FQPdZjBL0R6a9PKm6QU18Kj7y73FLtARwiVrAdduy1dvEhTC8EVMnIL9hPBC8SBrZs8omKyCIr3HhqTwqJcS6/";

TEST(AdminPassMatches, AcceptsOnlyThePasswordOfTheHash)
{
#if !GW_HAVE_CRYPT
    GTEST_SKIP() << "no crypt on this target: the stand-in matches no hash";
#endif
    EXPECT_TRUE(admin_pass_matches("rootpw", rootpw_hash));
    EXPECT_FALSE(admin_pass_matches("rootpW", rootpw_hash));
    EXPECT_FALSE(admin_pass_matches("rootpw ", rootpw_hash));
    EXPECT_FALSE(admin_pass_matches("", rootpw_hash));
}

TEST(AdminPassMatches, AnEmptyOrUnusableSettingMatchesNothing)
{
    EXPECT_FALSE(admin_pass_matches("", ""));
    EXPECT_FALSE(admin_pass_matches("x", ""));
    EXPECT_FALSE(admin_pass_matches("x", nullptr));
    // A hash function's failure token must never count as the hash.
    EXPECT_FALSE(admin_pass_matches("x", "*0"));
    EXPECT_FALSE(admin_pass_matches("x", "*1"));
    EXPECT_FALSE(admin_pass_matches("x", "$6$"));
    EXPECT_FALSE(admin_pass_matches("rootpw", "$6$gwsalt01$"));
}

TEST(AdminWipe, LeavesNoPasswordBehind)
{
    std::string secret = "rootpw";
    admin_wipe(&secret);
    EXPECT_TRUE(secret.empty());
}

}  // namespace
