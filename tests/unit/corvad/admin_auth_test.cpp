// ADMIN_LOGIN's two password words and their wiping.
#include "corvad/protocol/admin_auth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs one argument string with the verdict and the two words expected from
// admin_split_passwords, and the first test feeds the rows through in turn. For a refused row only
// the verdict is compared, so its empty admin and root fields are placeholders. A separate test
// checks that admin_wipe leaves the string it is given empty.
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
        // Both start at a word no row expects, so a success that leaves one of them unwritten
        // fails below.
        std::string admin = "unset", root = "unset";
        EXPECT_EQ(admin_split_passwords(r.arg, &admin, &root), r.ok) << r.arg;
        if (r.ok) {
            EXPECT_EQ(admin, r.admin) << r.arg;
            EXPECT_EQ(root, r.root) << r.arg;
        }
    }
}

TEST(AdminWipe, LeavesNoPasswordBehind)
{
    std::string secret = "rootpw";
    admin_wipe(&secret);
    EXPECT_TRUE(secret.empty());
}

}  // namespace
