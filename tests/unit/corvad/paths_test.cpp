// Client path mapping, file-name trimming and the USB-storage write rule.
#include "corvad/protocol/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs three path functions over tables of inputs and expected results, with one parameterised
// test per table and two plain tests beside them. Mapping resolves a client path against the
// global cwd_path, which each test sets first and corvad_cwd_end() clears afterwards. Trimming
// edits its string in place, and the USB rule answers yes or no for a home directory and a path.
struct Map_row {
    const char *cwd;
    const char *client;
    const char *expect;
};

// An absolute client path ignores the session directory, and ".." at the root stays there: from
// /media, "../../../etc/passwd" reaches / with its first step and gives /etc/passwd. A trailing
// slash is kept, and an empty path gives the directory with a slash added.
const Map_row map_rows[] = {
    {"/media", "a/../b", "/media/b"},
    {"/media", "../..", "/"},
    {"/media", "/x/./y", "/x/y"},
    {"/media", "sub/", "/media/sub/"},
    {"/media", "", "/media/"},
    {"/media", ".", "/media"},
    {"/media", "./", "/media/"},
    {"/media", "a//b", "/media/a/b"},
    {"/media", "..", "/"},
    {"/media", "../../../etc/passwd", "/etc/passwd"},
    {"/media", "/..", "/"},
    {"/media", "/../../x", "/x"},
    {"/media", "/", "/"},
    {"/media", "//", "/"},
    {"/media", "a/b/..", "/media/a"},
    {"/media", "a/b/../", "/media/a/"},
    {"/media", "...", "/media/..."},
    {"/media", "a/./././b", "/media/a/b"},
    {"/media", "name with blank ", "/media/name with blank "},
    {"/", "x", "/x"},
    {"/", "..", "/"},
    {"/", "", "/"},
    {"/media/sub/", "x", "/media/sub/x"},
    {"/media/sub/", "..", "/media"},
    {"/a/b/c", "../../..", "/"},
    {"/a/b/c", "../x/../y", "/a/b/y"},
};

class Mappath : public ::testing::TestWithParam<Map_row> {
protected:
    void TearDown() override { corvad_cwd_end(); }
};

TEST_P(Mappath, MapsAgainstSessionDirectory)
{
    const Map_row &r = GetParam();
    cwd_path = r.cwd;
    EXPECT_EQ(corvad_cwd_mappath(r.client), r.expect) << "cwd " << r.cwd << " client '" << r.client
                                                      << "'";
}

INSTANTIATE_TEST_SUITE_P(Table, Mappath, ::testing::ValuesIn(map_rows));

TEST(Mappath, LeavesSessionDirectoryAlone)
{
    // A plain TEST does not use the Mappath fixture, so no TearDown clears cwd_path and the test
    // must do it itself.
    cwd_path = "/media";
    (void)corvad_cwd_mappath("../../x");
    EXPECT_EQ(cwd_path, "/media");
    corvad_cwd_end();
    EXPECT_TRUE(cwd_path.empty());
}

struct Trim_row {
    const char *in;
    const char *expect;
};

// Blanks and tabs go from both ends of the text after the last slash, while earlier components
// keep theirs: "/d  / x " becomes "/d  /x". A name of blanks alone leaves just the slash.
const Trim_row trim_rows[] = {
    {"/d/new dir  ", "/d/new dir"},
    {"/d/ \tx\t ", "/d/x"},
    {"  a  ", "a"},
    {"/d  /x", "/d  /x"},
    {"/d  / x ", "/d  /x"},
    {"/d/   ", "/d/"},
    {"/d/", "/d/"},
    {"", ""},
    {"plain", "plain"},
    {"/a b/c d", "/a b/c d"},
};

class Trim : public ::testing::TestWithParam<Trim_row> {
};

TEST_P(Trim, TrimsOnlyTheLastComponent)
{
    std::string path = GetParam().in;
    trim_filename(path);
    EXPECT_EQ(path, GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Table, Trim, ::testing::ValuesIn(trim_rows));

struct Usb_row {
    const char *home;
    const char *path;
    bool allowed;
};

// A home of five characters or fewer holds the devices: the device directory
// must exist and be writable by group and others (/tmp is, /etc is not).
const Usb_row usb_rows[] = {
    {"/mnt/usb1_1", "/x", true},
    {"/mnt/usb1_1", "/deep/er/x", true},
    {"/mnt/usb1_1", "/", true},
    {"/mnt", "/data/x", false},
    {"/mnt", "/usb1_1", false},
    {"/mnt", "/no-such-usb-device/x", false},
    {"/srv/x/usb", "/f", false},
    {"/usb", "/tmp/x", true},
    {"/usb", "/tmp/deeper/x", true},
    {"/usb", "/etc/x", false},
    {"/usb", "/", false},
    {"", "/usb1_1/x", false},
    {"/", "/no-such-usb-device/x", false},
    {"/mnt/data", "/x", false},
    {"/mnt/data", "/usb/x", false},
};

class Usb_rule : public ::testing::TestWithParam<Usb_row> {
};

TEST_P(Usb_rule, DecidesWrites)
{
    // With the short home /usb, the path's first component is the device directory: /tmp/deeper/x
    // is judged by /tmp, and "/" names no device and is refused.
    const Usb_row &r = GetParam();
    EXPECT_EQ(usb_write_allowed(r.home, r.path), r.allowed) << r.home << " + " << r.path;
}

INSTANTIATE_TEST_SUITE_P(Table, Usb_rule, ::testing::ValuesIn(usb_rows));

TEST(Usb_rule, OverlongTextIsCutNotOverrun)
{
    std::string deep;
    // Each round adds nine characters, so the loop stops at 3006.
    while (deep.size() < 3000)
        deep += "/abcdefgh";
    EXPECT_TRUE(usb_write_allowed("/mnt/usb1_1", deep));
    EXPECT_FALSE(usb_write_allowed("/mnt/data", deep + "/usb"));
}

}  // namespace
