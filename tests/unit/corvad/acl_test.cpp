// The admission rule of /var/AclServices.conf.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "corvad/server/acl.h"

namespace {

TEST(AclAdmits, Table)
{
    const struct {
        const char *file;  // null: no file
        bool lan;
        int admit;
    } cases[] = {
        {nullptr, true, 1},   {nullptr, false, 1},                        // no file admits everyone
        {"0 0 1 0 0 0 0 0\n", true, 1}, {"0 0 1 0 0 0 0 0\n", false, 0},
        {"0 0 0 1 0 0 0 0\n", true, 0}, {"0 0 0 1 0 0 0 0\n", false, 1},
        {"1 1 2 1 1 1 1 1\n", true, 0},                                 // only 1 admits
        {"0 0 1 1", true, 1}, {"0 0 1 1", false, 1},                    // four numbers are enough
        {"1 1 1", true, 1},   {"1 1 1", false, 0},                      // fewer: LAN only
        {"", true, 1},        {"", false, 0},
        {"garbage", false, 0},
        {"0 0 1 4294967297\n", false, 0},                              // would wrap to 1
        {"0 0 1 4294967297\n", true, 1},                               // malformed: LAN only
        {"0 0 4294967297 1\n", true, 1}, {"0 0 4294967297 1\n", false, 0},
        {"0 0 1 1 0 0 0 99999999999\n", false, 0},                     // any number that does not fit
        {"0 0 1 2147483647", false, 0}, {"0 0 1 -2147483649", false, 0},
        {"0 0 1 +1", false, 1},         {"0 0 1 1x", false, 1},        // a sign; text after a number
        {"0\t0\n1\n\n1", false, 1},    {"0 0 1 - 1", false, 0},        // any blanks; a lone sign
    };
    for (const auto &c : cases) {
        std::string path = "/nonexistent/AclServices.conf";
        char tmpl[] = "/tmp/corvad-acl-XXXXXX";
        if (c.file) {
            const int fd = mkstemp(tmpl);
            ASSERT_GE(fd, 0);
            FILE *f = fdopen(fd, "w");
            fputs(c.file, f);
            fclose(f);
            path = tmpl;
        }
        EXPECT_EQ(acl_admits(path.c_str(), c.lan), c.admit) << (c.file ? c.file : "(none)") << " lan " << c.lan;
        if (c.file)
            unlink(tmpl);
    }
}

}  // namespace
