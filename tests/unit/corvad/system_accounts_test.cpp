// The account-file readers of the static build, on fixture files, and (where
// the C library answers from the same files) beside the C library's answers.
#include "corvad/base/system_accounts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef CORVAD_FILE_ACCOUNTS
#include <grp.h>
#include <pwd.h>
#endif

namespace {

// Gives the passwd, group and shadow readers small files with known content and checks what they
// find by name and by id. A Fixture writes its text to a temporary file, hands out the path for
// the reader calls and removes the file when the test ends. The expected answers rest on the order
// of the lines, since the first matching entry wins. Unless CORVAD_FILE_ACCOUNTS is defined, a
// last test compares the readers with user_by_name, user_by_id and group_by_name on the system's
// own files.
class Fixture {
public:
    explicit Fixture(const std::string &text)
    {
        char tmpl[] = "/tmp/system_accounts_test.XXXXXX";
        const int fd = mkstemp(tmpl);
        // EXPECT and not ASSERT, because ASSERT returns from the function with a value, which a
        // constructor does not allow.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        // mkstemp has replaced the X characters in tmpl by now, so this is the name of the real
        // file.
        path_ = tmpl;
    }
    ~Fixture() { unlink(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

// The comment, the line without fields and the blank line must be skipped without ending the
// search. "twice" repeats a name under two ids, and "sameid" repeats the id 3000 under another
// name.
const char *const passwd_text =
    "# a comment line\n"
    "root:x:0:0:root:/root:/bin/bash\n"
    "not an entry\n"
    "\n"
    "ftpuser:x:2001:2000:ftp user:/mnt/home/ftpuser:/bin/sh\n"
    "twice:x:3000:3000:first:/first:/bin/sh\n"
    "twice:x:3001:3000:second:/second:/bin/sh\n"
    "sameid:x:3000:3000::/other:/bin/false\n"
    "nogecos:x:3002:3000::/n:\n";

TEST(PasswdFile, FirstMatchingEntryByNameAndById)
{
    Fixture file(passwd_text);
    const struct {
        const char *name;
        uid_t uid;
        const char *gecos, *dir, *shell;
    } rows[] = {
        {"root", 0, "root", "/root", "/bin/bash"},
        {"ftpuser", 2001, "ftp user", "/mnt/home/ftpuser", "/bin/sh"},
        {"twice", 3000, "first", "/first", "/bin/sh"},
        {"nogecos", 3002, "", "/n", ""},
    };
    for (const auto &r : rows) {
        const auto by_name = passwd_file_by_name(file.path(), r.name);
        ASSERT_TRUE(by_name) << r.name;
        EXPECT_EQ(by_name->uid, r.uid);
        EXPECT_EQ(by_name->gecos, r.gecos);
        EXPECT_EQ(by_name->dir, r.dir);
        EXPECT_EQ(by_name->shell, r.shell);
        EXPECT_EQ(by_name->passwd, "x");
        // For 3000 this must find "twice", which stands before "sameid" in the file.
        const auto by_id = passwd_file_by_id(file.path(), r.uid);
        ASSERT_TRUE(by_id) << r.uid;
        EXPECT_EQ(by_id->name, r.name);
    }
    EXPECT_EQ(passwd_file_by_name(file.path(), "twice")->gid, 3000u);
    // Names match whole and by case: a trailing blank or capitals find nothing, and neither does
    // the text of a skipped line.
    for (const char *missing : {"nobody", "sameid ", "not an entry", "# a comment line", "", "TWICE"})
        EXPECT_FALSE(passwd_file_by_name(file.path(), missing)) << missing;
    EXPECT_FALSE(passwd_file_by_id(file.path(), 4242));
    EXPECT_FALSE(passwd_file_by_name("/nonexistent/passwd", "root"));
}

// The commented staff line carries the id 99, which no real entry has, so a lookup of 99 shows
// whether comments are skipped. "staff" and "again" share the id 50.
const char *const group_text =
    "root:x:0:\n"
    "# staff:x:99:ftpuser\n"
    "staff:x:50:guest,ftpuser\n"
    "ftp:x:2000:\n"
    "usb:*:100:ftpuser\n"
    "again:x:50:ftpuser\n"
    "others:x:60:guest\n";

TEST(GroupFile, EntriesAndLoginGroups)
{
    Fixture file(group_text);
    const auto staff = group_file_by_name(file.path(), "staff");
    ASSERT_TRUE(staff);
    EXPECT_EQ(staff->gid, 50u);
    EXPECT_EQ(staff->members, (std::vector<std::string>{"guest", "ftpuser"}));
    EXPECT_EQ(group_file_by_id(file.path(), 50)->name, "staff");
    EXPECT_TRUE(group_file_by_name(file.path(), "ftp")->members.empty());
    EXPECT_FALSE(group_file_by_name(file.path(), "# staff"));
    EXPECT_FALSE(group_file_by_id(file.path(), 99));

    // The account's own group comes first, then the groups that list the name, in file order. For
    // ftpuser that is 2000, then 50 from staff and 100 from usb; the 50 from "again" is dropped as
    // a repeat.
    const struct {
        const char *name;
        gid_t gid;
        std::vector<gid_t> groups;
    } rows[] = {
        {"ftpuser", 2000, {2000, 50, 100}},  // 50 listed twice, set once
        {"guest", 60, {60, 50}},             // the own group not repeated
        {"nobody", 65534, {65534}},
        {"ftp", 2000, {2000}},               // a group's name is no member
    };
    for (const auto &r : rows)
        EXPECT_EQ(group_file_login_groups(file.path(), r.name, r.gid), r.groups) << r.name;
    // Without a readable file the own group is still returned.
    EXPECT_EQ(group_file_login_groups("/nonexistent/group", "ftpuser", 7), std::vector<gid_t>{7});
}

TEST(ShadowFile, HashOfTheFirstEntry)
{
    Fixture file("# x:y:1::::::\n"
                 "root:$5$salt$hash:19000:0:99999:7:::\n"
                 "locked:!:19000::::::\n"
                 "empty::19000::::::\n"
                 "root:second:19000::::::\n");
    EXPECT_EQ(shadow_file_hash(file.path(), "root"), "$5$salt$hash");
    EXPECT_EQ(shadow_file_hash(file.path(), "locked"), "!");
    // An entry with an empty hash is still a result, unlike the unknown name below, which gives
    // none.
    EXPECT_EQ(shadow_file_hash(file.path(), "empty"), "");
    EXPECT_FALSE(shadow_file_hash(file.path(), "nobody"));
    EXPECT_FALSE(shadow_file_hash("/nonexistent/shadow", "root"));
}

#ifndef CORVAD_FILE_ACCOUNTS
// Every entry of this system's own files reads the same through both ways
// (where its name service answers from these files).
TEST(SystemFiles, SameAnswersAsTheCLibrary)
{
    FILE *f = fopen("/etc/passwd", "re");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> names;
    // fgetpwent reuses its storage on the next call, so the names are copied out first.
    while (const passwd *pw = fgetpwent(f))
        names.emplace_back(pw->pw_name);
    fclose(f);
    for (const std::string &name : names) {
        const auto ours = passwd_file_by_name("/etc/passwd", name.c_str());
        const auto theirs = user_by_name(name.c_str());
        ASSERT_TRUE(ours && theirs) << name;
        EXPECT_EQ(ours->uid, theirs->uid);
        EXPECT_EQ(ours->gid, theirs->gid);
        EXPECT_EQ(ours->dir, theirs->dir);
        EXPECT_EQ(ours->shell, theirs->shell);
        EXPECT_EQ(ours->gecos, theirs->gecos);
        // Compared with the other lookup and not with name, since several entries may share one id
        // and the first would answer for all of them.
        EXPECT_EQ(passwd_file_by_id("/etc/passwd", ours->uid)->name, user_by_id(ours->uid)->name);
    }
    f = fopen("/etc/group", "re");
    ASSERT_NE(f, nullptr);
    while (const group *gr = fgetgrent(f)) {
        const auto ours = group_file_by_name("/etc/group", gr->gr_name);
        const auto theirs = group_by_name(gr->gr_name);
        ASSERT_TRUE(ours && theirs) << gr->gr_name;
        EXPECT_EQ(ours->gid, theirs->gid);
        EXPECT_EQ(ours->members, theirs->members);
    }
    fclose(f);
}
#endif

}  // namespace
