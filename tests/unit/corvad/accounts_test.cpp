// Look-ups in account files, the user file, the deny list and the hash check.
#include "corvad/protocol/accounts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The stream is left at its end after the write, so a look-up that did not rewind would find
// nothing. The caller closes it, and tmpfile then removes the file.
FILE *file_with(const std::string &text)
{
    FILE *f = tmpfile();
    fputs(text.c_str(), f);
    fflush(f);
    return f;
}

// For the functions that open a file by path. mkstemp writes the real name over the X's in the
// array, and the return copies it into a string. The caller must unlink the file.
std::string write_temp(const std::string &text)
{
    char tmpl[] = "/tmp/accounts_test.XXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return tmpl;
}

// The two sides of a length limit: the 63-character name is found, the 64-character one gives -1
// although its line is in the text. Different letters keep one from being a prefix of the other.
const std::string name63(63, 'n');
const std::string name64(64, 'm');

// Each line is name, password field, number, split at colons. The order matters: "first" stands
// twice (500, then 501) and 500 belongs to both "first" and "second", so only a search that stops
// at the first match gives the expected rows. Numbers follow C prefixes: 0x1f is 31 and 010 is 8.
const std::string account_text = "# comment:x:3:\n"
                                 "#root2:x:4:\n"
                                 "root:x:0:0:root:/root:/bin/bash\n"
                                 "  spaced:x:7:7\n"
                                 "bad-no-second-colon:x\n"
                                 "nocolon\n"
                                 "\n" +
                                 name63 + ":x:63:\n" + name64 +
                                 ":x:64:\n"
                                 "gecos:x:0x1f:1:Some Person:/home:/bin/sh\n"
                                 "oct:x:010:\n"
                                 "first:x:500:\n"
                                 "first:x:501:\n"
                                 "second:x:500:\n"
                                 "staff:x:50:alice,bob";  // no line feed at the end

// An id of -1 means the name is not found; root's 0 is a real result.
struct Name_row {
    std::string name;
    long long id;
};

const Name_row name_rows[] = {
    {"root", 0},   {"spaced", 7},  {"gecos", 31},   {"oct", 8},
    {"first", 500}, {"staff", 50}, {name63, 63},    {name64, -1},
    {"Root", -1},  {"nobody", -1}, {"#root2", -1},  {"bad-no-second-colon", -1},
    {"nocolon", -1}, {"", -1},
};

class Getpwnam : public ::testing::TestWithParam<Name_row> {
};

TEST_P(Getpwnam, FindsFirstExactName)
{
    FILE *f = file_with(account_text);
    EXPECT_EQ(mygetpwnam(GetParam().name, f), GetParam().id);
    // The file is rewound first, so a second look-up gives the same answer.
    EXPECT_EQ(mygetpwnam(GetParam().name, f), GetParam().id);
    fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Table, Getpwnam, ::testing::ValuesIn(name_rows));

TEST(Getpwuid, FindsFirstNumberOrGivesDecimal)
{
    // The numbers 3 and 4 occur only in comment lines, so they come back as decimal text like the
    // unknown 12345.
    FILE *f = file_with(account_text);
    struct {
        long long id;
        const char *name;
    } rows[] = {
        {0, "root"}, {500, "first"}, {8, "oct"}, {31, "gecos"}, {50, "staff"},
        {7, "spaced"}, {3, "3"}, {4, "4"}, {12345, "12345"}, {63, name63.c_str()},
    };
    for (const auto &r : rows)
        EXPECT_EQ(mygetpwuid(r.id, f), r.name) << r.id;
    fclose(f);
}

TEST(Getpwuid, NoFile)
{
    // Without a file the number still turns into text, while a name has no fallback and gives -1.
    EXPECT_EQ(mygetpwuid(500, nullptr), "500");
    EXPECT_EQ(mygetpwnam("root", nullptr), -1);
}

const std::string long_token(60, 'p');
// Must stay defined above user_file and auth_rows: objects in one source file are initialised in
// order, and auth_rows keeps a pointer into this string.
const std::string long_home = "/mnt/" + std::string(300, 'h');

// Groups of four tokens: name, password, an unused one, home directory. Any white space separates
// them, line feeds included, so "split" spreads over four lines and still counts as one group.
// "tail a b" ends one token short. A "*" as password accepts whatever is given, even an empty one.
const std::string user_file = "guest secret unused /mnt/usb1_1\n"
                              "anyone * x /mnt/any\n"
                              "  split\n pw\nx\n/home/split\n"
                              "long " +
                              long_token +
                              " x /home/long\n"
                              "after pw2 x /after\n"
                              "deep pw3 x " +
                              long_home +
                              "\n"
                              "guest other x /elsewhere\n"
                              "tail a b";

struct Auth_row {
    std::string user, password;
    const char *home;  // nullptr: refused
};

const Auth_row auth_rows[] = {
    {"guest", "secret", "/mnt/usb1_1"},
    {"guest", "wrong", nullptr},
    {"guest", "other", nullptr},  // the first group with the name decides
    {"Guest", "secret", nullptr},
    {"guest", "Secret", nullptr},
    {"guest", "", nullptr},
    {"anyone", "whatever", "/mnt/any"},
    {"anyone", "", "/mnt/any"},
    {"split", "pw", "/home/split"},
    {"long", long_token, "/home/long"},
    {"after", "pw2", "/after"},  // an overlong token does not shift the groups
    {"deep", "pw3", long_home.c_str()},  // a long home directory comes back whole
    {"secret", "unused", nullptr},
    {"tail", "a", nullptr},  // an incomplete group counts for nothing
    {"nobody", "x", nullptr},
};

class File_auth : public ::testing::TestWithParam<Auth_row> {
};

TEST_P(File_auth, MatchesNameAndPassword)
{
    std::string path = write_temp(user_file);
    const Auth_row &r = GetParam();
    std::optional<std::string> home = check_file_auth(path.c_str(), r.user, r.password);
    // The dereference in the failure message is evaluated only when the check fails, which is when
    // there is a value.
    if (r.home == nullptr)
        EXPECT_FALSE(home.has_value()) << *home;
    else
        EXPECT_EQ(home.value_or("(none)"), r.home);
    unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, File_auth, ::testing::ValuesIn(auth_rows));

TEST(File_auth, MissingFileMatchesNobody)
{
    EXPECT_FALSE(check_file_auth("/nonexistent/users", "guest", "secret").has_value());
}

TEST(Ftpusers, ListsNonCommentLinesEndingInLineFeed)
{
    // Names match without regard to case: "ROOT" finds "root" and "daemon" finds "Daemon". The
    // blank line lists the empty name, and "last" has no line feed after it, so it does not count.
    std::string path = write_temp("# comment\nroot\nDaemon\n#guest\n\nlast");
    struct {
        const char *user;
        bool listed;
    } rows[] = {
        {"root", true},    {"ROOT", true},    {"daemon", true}, {"guest", false},
        {"#guest", false}, {"last", false},   {"", true},       {"roo", false},
        {"# comment", false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(check_ftpusers(path.c_str(), r.user), r.listed) << r.user;
    unlink(path.c_str());
    // The empty name is listed by an empty line only.
    path = write_temp("root\n#\n");
    EXPECT_FALSE(check_ftpusers(path.c_str(), ""));
    unlink(path.c_str());
    // The file has just been removed: a missing file, an empty path and a null path all list
    // nobody.
    EXPECT_FALSE(check_ftpusers(path.c_str(), "root"));
    EXPECT_FALSE(check_ftpusers("", "root"));
    EXPECT_FALSE(check_ftpusers(nullptr, "root"));
}

// The fixture root password of the sandbox accounts.
const char rootpw_hash[] = "$6$gwsalt01$FQPdZjBL0R6a9PKm6QU18Kj7y73FLtARwiVrAdduy1dvEhTC8EVMn"
                           "IL9hPBC8SBrZs8omKyCIr3HhqTwqJcS6/";

TEST(Crypt_password, RefusesWrongPasswordsAndUnusableHashes)
{
    // An empty stored hash must not match an empty password, and a null on either side is refused
    // rather than read.
    struct {
        const char *password, *hash;
    } rows[] = {
        {"rootpW", rootpw_hash}, {"", rootpw_hash}, {"rootpw", "x"},
        {"rootpw", "*"},         {"", ""},          {"rootpw", "!"},
        {"rootpw", "*0"},        {nullptr, rootpw_hash}, {"rootpw", nullptr},
    };
    for (const auto &r : rows)
        EXPECT_FALSE(check_crypt_password(r.password, r.hash))
            << (r.password ? r.password : "(null)") << " / " << (r.hash ? r.hash : "(null)");
}

TEST(Crypt_password, AcceptsRightPassword)
{
#if !GW_HAVE_CRYPT
    // GTEST_SKIP returns from the test, so the expectation below is not reached on such a target.
    GTEST_SKIP() << "no crypt on this target: the fail-closed stand-in matches no hash";
#endif
    EXPECT_TRUE(check_crypt_password("rootpw", rootpw_hash));
}

// Hashed and plain password tokens side by side in one user file.
TEST(File_auth, HashedAndPlainTokens)
{
    // The three pieces after the hash are adjacent literals and join into one, giving three
    // complete groups.
    const std::string path = write_temp(std::string("hashed ") + rootpw_hash + " x /mnt/hashed\n"
                                        "plain rootpw x /mnt/plain\n"
                                        "dollar $notahash x /mnt/dollar\n");
    struct {
        const char *user, *password;
        const char *home;  // nullptr: refused
        // Set only for the row that must succeed through the hash; refusals hold with or without
        // crypt, so they run everywhere.
        bool needs_crypt;
    } rows[] = {
        {"hashed", "rootpw", "/mnt/hashed", true},
        {"hashed", "rootpW", nullptr, false},
        {"hashed", "", nullptr, false},
        // Whoever read the file cannot log in with the hash itself.
        {"hashed", rootpw_hash, nullptr, false},
        {"plain", "rootpw", "/mnt/plain", false},
        {"plain", "x", nullptr, false},
        // One '$' does not make a hash: a plain token as before.
        {"dollar", "$notahash", "/mnt/dollar", false},
    };
    for (const auto &r : rows) {
        if (r.needs_crypt && !GW_HAVE_CRYPT)
            continue;  // the fail-closed stand-in matches no hash
        const std::optional<std::string> home = check_file_auth(path.c_str(), r.user, r.password);
        if (r.home == nullptr)
            EXPECT_FALSE(home.has_value()) << r.user << " / " << r.password;
        else
            EXPECT_EQ(home.value_or("(none)"), r.home) << r.user;
    }
    unlink(path.c_str());
    // Three '$' alone are not enough: "$1$salt$hash" counts as a hash, but "$$$" with nothing
    // between them does not.
    EXPECT_TRUE(is_password_hash(rootpw_hash));
    EXPECT_TRUE(is_password_hash("$1$salt$hash"));
    for (const char *plain : {"rootpw", "$", "$$$", "$notahash", "*", ""})
        EXPECT_FALSE(is_password_hash(plain)) << plain;
}

}  // namespace
