// The root prefix: unset, empty, set, and the joins that must not double a slash.
#include "common/gateway_root.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Row {
    const char *root;  // nullptr: unset
    const char *path;
    const char *expect;
};

// The root "/" strips down to nothing, so "/bin" comes back without a second slash; "bin" without
// a leading slash gets one.
const Row rows[] = {
    {nullptr, "/var/corvad.conf", "/var/corvad.conf"},
    {"", "/var/corvad.conf", "/var/corvad.conf"},
    {"/tmp/gw", "/var/corvad.conf", "/tmp/gw/var/corvad.conf"},
    {"/tmp/gw/", "/var/corvad.conf", "/tmp/gw/var/corvad.conf"},
    {"/tmp/gw//", "/dev/ttyUSB0", "/tmp/gw/dev/ttyUSB0"},
    {"/tmp/gw", "bin", "/tmp/gw/bin"},
    {"/tmp/gw", "/", "/tmp/gw/"},
    {"/", "/bin", "/bin"},
    {"relative/root", "/proc/UsbModem", "relative/root/proc/UsbModem"},
};

class GatewayRoot : public ::testing::TestWithParam<Row> {
protected:
    // Runs after each row, even a failed one: the variable belongs to the whole process and would
    // otherwise carry over into later tests.
    void TearDown() override { unsetenv("GATEWAY_ROOT"); }
};

TEST_P(GatewayRoot, JoinsPrefixAndPath)
{
    const Row &r = GetParam();
    // An empty root is set as an empty variable, a different case from an unset one.
    if (r.root)
        setenv("GATEWAY_ROOT", r.root, 1);
    else
        unsetenv("GATEWAY_ROOT");
    EXPECT_EQ(gw::root_path(r.path), r.expect);
}

INSTANTIATE_TEST_SUITE_P(Table, GatewayRoot, ::testing::ValuesIn(rows));

TEST(GatewayRootPrefix, DropsTrailingSlashes)
{
    // This test has no fixture, so it must unset the variable itself.
    setenv("GATEWAY_ROOT", "/a/b///", 1);
    EXPECT_EQ(gw::root_prefix(), "/a/b");
    unsetenv("GATEWAY_ROOT");
    EXPECT_EQ(gw::root_prefix(), "");
}

}  // namespace
