// The long listing line: permission letters, names from the account files,
// 64-bit sizes, link targets, error lines and both date forms on a fixed clock.
#include "corvad/protocol/listing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "corvad/protocol/accounts.h"
#include "tests/unit/temp_root.h"

namespace {

// Checks the exact text of a long listing line. Tests create a file, directory or link under a
// temporary root, fix its mode, size or modification time as needed, and hand its path with a
// fixed current time to line(), which captures what corvad_stat writes. Calendar fields become
// times through utc(), with months counted from 1. The fixture sets TZ to UTC0 before each test
// and removes it afterwards, and it closes account files that a test has put into the globals
// passwdfile and groupfile.
time_t utc(int year, int month, int day, int hour, int minute)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return timegm(&t);
}

class Listing_line : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_tz("UTC0");
    }
    void TearDown() override
    {
        // These globals outlive the fixture, so a file left set would supply names to later tests
        // that expect numeric ids.
        for (FILE **f : {&passwdfile, &groupfile})
            if (*f != nullptr) {
                fclose(*f);
                *f = nullptr;
            }
        unsetenv("TZ");
        tzset();
    }
    static void set_tz(const char *tz)
    {
        // Local time conversion need not reread TZ by itself, so tzset() must follow each change.
        setenv("TZ", tz, 1);
        tzset();
    }
    // The order of steps matters: fchmod sets the exact mode, which open() would reduce by the
    // umask, and the modification time comes last because ftruncate may change it.
    std::string make_file(const char *name, mode_t mode, off_t size, time_t mtime)
    {
        std::string path = dir + "/" + name;
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, size), 0);
        EXPECT_EQ(fchmod(fd, mode), 0);
        close(fd);
        set_mtime(path, mtime);
        return path;
    }
    static void set_mtime(const std::string &path, time_t mtime)
    {
        // Both access and modification time are set; not following links lets a link with no
        // existing target be stamped itself.
        struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
    }
    static std::string line(const std::string &path, time_t now)
    {
        char *buf = nullptr;
        size_t len = 0;
        FILE *out = open_memstream(&buf, &len);
        corvad_stat(path, out, now);
        // The stream must be closed before buf and len are read, since only a flush or close
        // brings them up to date; the buffer then belongs to this function, which frees it.
        fclose(out);
        std::string text(buf, len);
        free(buf);
        return text;
    }
    // Whoever stores the stream owns it; the tests put it in passwdfile or groupfile, where
    // TearDown closes it and the temporary file vanishes.
    static FILE *account_file(const std::string &text)
    {
        FILE *f = tmpfile();
        fputs(text.c_str(), f);
        fflush(f);
        return f;
    }
    // The owner and group columns when no account file is set: numeric ids, left-aligned and
    // padded to eight, so 1000 is followed by four blanks. Longer ids are not cut.
    std::string ids() const
    {
        std::string u = std::to_string(getuid()), g = std::to_string(getgid());
        u.resize(std::max<size_t>(u.size(), 8), ' ');
        g.resize(std::max<size_t>(g.size(), 8), ' ');
        return u + " " + g;
    }
    gw_test::temp_root tree{"listing_test"};
    const std::string dir = tree.dir();
};

// Fixes the current year at 2026 for every test; timegm works in UTC, so the value does not depend
// on TZ.
const time_t now_2026 = utc(2026, 6, 1, 12, 0);

TEST_F(Listing_line, FileOfThisYearShowsTimeOfDay)
{
    std::string path = make_file("f", 0644, 3, utc(2026, 1, 5, 14, 3));
    EXPECT_EQ(line(path, now_2026), "-rw-r--r--   1 " + ids() + " 3 Jan  5 14:03 " + path + "\r\n");
}

TEST_F(Listing_line, TimeOfDayIsLocalTime)
{
    // EST5 is five hours behind UTC, so 12:00 becomes 07:00.
    set_tz("EST5");
    std::string path = make_file("f", 0644, 0, utc(2026, 3, 10, 12, 0));
    EXPECT_NE(line(path, now_2026).find(" Mar 10 07:00 "), std::string::npos);
}

TEST_F(Listing_line, YearIsComparedInUtc)
{
    // Local time still says 2025, UTC already 2026: the time-of-day form.
    set_tz("EST5");
    // 02:00 UTC on 1 January is 21:00 on 31 December in this zone.
    std::string path = make_file("f", 0644, 0, utc(2026, 1, 1, 2, 0));
    EXPECT_NE(line(path, now_2026).find(" Dec 31 21:00 "), std::string::npos);
}

struct Date_row {
    int year, month, day;
    const char *expect;
};

// Earlier years: zero-padded day, two blanks, and the calendar year of the
// UTC time, also on days whose ISO week belongs to the next or last year.
const Date_row old_dates[] = {
    {2020, 1, 5, " Jan 05  2020 "},
    {2024, 12, 30, " Dec 30  2024 "},   // Monday of ISO week 1 of 2025
    {2025, 12, 30, " Dec 30  2025 "},   // Tuesday of ISO week 1 of 2026
    {2021, 1, 2, " Jan 02  2021 "},     // Saturday of ISO week 53 of 2020
    {2027, 1, 2, " Jan 02  2027 "},     // Saturday of ISO week 53 of 2026
    {2025, 7, 14, " Jul 14  2025 "},
    {2027, 3, 1, " Mar 01  2027 "},     // a later year takes the same form
    {2040, 6, 1, " Jun 01  2040 "},     // past January 2038: times are 64-bit on every target
};

// Listing_line already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Old_date : public Listing_line, public ::testing::WithParamInterface<Date_row> {
};

TEST_P(Old_date, ShowsCalendarYear)
{
    const Date_row &r = GetParam();
    std::string path = make_file("f", 0644, 0, utc(r.year, r.month, r.day, 23, 30));
    EXPECT_NE(line(path, now_2026).find(r.expect), std::string::npos) << line(path, now_2026);
}

INSTANTIATE_TEST_SUITE_P(Table, Old_date, ::testing::ValuesIn(old_dates));

TEST_F(Listing_line, PermissionLettersWithoutSpecialBits)
{
    // Special bits leave no trace: 04755 shows x, not s, and 01777 shows x, not t.
    struct {
        mode_t mode;
        const char *letters;
    } rows[] = {
        {0754, "-rwxr-xr--"}, {04755, "-rwxr-xr-x"}, {01777, "-rwxrwxrwx"},
        {0, "----------"},    {0200, "--w-------"},
    };
    for (const auto &r : rows) {
        std::string path = make_file("f", r.mode, 0, now_2026);
        EXPECT_EQ(line(path, now_2026).substr(0, 11), std::string(r.letters) + " ") << r.letters;
    }
    std::string sub = dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0750), 0);
    ASSERT_EQ(chmod(sub.c_str(), 0750), 0);
    EXPECT_EQ(line(sub, now_2026).substr(0, 11), "drwxr-x--- ");
}

TEST_F(Listing_line, SizeIsFullSixtyFourBits)
{
    // Above 2^32, so a size cut to 32 bits would show as 1073741824. Extending with ftruncate
    // writes no data.
    const off_t five_gib = 5LL * 1024 * 1024 * 1024;
    std::string path = make_file("big", 0644, five_gib, now_2026);
    EXPECT_NE(line(path, now_2026).find(" 5368709120 "), std::string::npos);
}

TEST_F(Listing_line, SymbolicLinkShowsItselfAndItsTarget)
{
    std::string path = dir + "/link";
    ASSERT_EQ(symlink("target/does/not/exist", path.c_str()), 0);
    set_mtime(path, utc(2026, 2, 3, 4, 5));
    // The size, 21, is the length of the target text, and the target need not exist.
    EXPECT_EQ(line(path, now_2026), "lrwxrwxrwx   1 " + ids() + " 21 Feb  3 04:05 " + path +
                                        " -> target/does/not/exist\r\n");
}

TEST_F(Listing_line, NamesComeFromAccountFilesCutToEight)
{
    // The comment line must be skipped; alice is padded to eight characters and the group name is
    // cut to averylon.
    passwdfile = account_file("# users\nalice:x:" + std::to_string(getuid()) + ":0::/:/bin/sh\n");
    groupfile = account_file("averylonggroupname:x:" + std::to_string(getgid()) + ":\n");
    std::string path = make_file("f", 0600, 7, utc(2026, 1, 5, 14, 3));
    EXPECT_EQ(line(path, now_2026),
              "-rw-------   1 alice    averylon 7 Jan  5 14:03 " + path + "\r\n");
}

TEST_F(Listing_line, NameIsShownAsPassed)
{
    make_file("rel", 0644, 0, now_2026);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::string text = line("rel", now_2026);
    EXPECT_EQ(text.substr(text.size() - 6), " rel\r\n");
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(Listing_line, MissingPathWritesErrorLine)
{
    // Unlike the file lines, the error line ends in a bare LF.
    EXPECT_EQ(line(dir + "/missing", now_2026), "213-Error: No such file or directory.\n");
}

}  // namespace
