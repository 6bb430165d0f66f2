// The table of known option names against the options the code reads: an
// option missing from it would have its configuration lines reported as
// unknown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "corvad/base/config_options.h"

namespace {

TEST(ConfigOptions, EveryOptionTheCodeReadsIsKnown)
{
    namespace fs = std::filesystem;
    const fs::path corvad = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "corvad";
    ASSERT_TRUE(fs::is_directory(corvad)) << corvad;
    const std::regex read(R"re((config_getoption|option_is)\("([A-Z0-9_]+)")re");
    std::set<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(corvad)) {
        if (entry.path().extension() != ".cpp")
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator m(source.begin(), source.end(), read), end; m != end; ++m)
            names.insert((*m)[2]);
    }
    EXPECT_GT(names.size(), 30u);
    for (const std::string &name : names)
        EXPECT_TRUE(config_known_option(name.c_str())) << name;
}

TEST(ConfigOptions, NamesTable)
{
    const struct {
        const char *name;
        bool known;
    } cases[] = {
        {"DENY_LOGIN", true},         {"deny_login", true},        {"DENY_LOGN", false},
        {"DENY_LOGIN ", false},       {"", false},                 {"ALLOWCOMMAND_DELE", true},
        {"allowcommand_stor", true},  {"ALLOWCOMMAND_ADMIN_LOGIN", true},
        {"ALLOWCOMMAND_", false},     {"ALLOWCOMMAND_ABOR", false}, {"ALLOWCOMMAND_FOO", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(config_known_option(c.name), c.known) << c.name;
}

}  // namespace

namespace {

TEST(ConfigOptions, NearestNameOfATypo)
{
    const struct {
        const char *typed;
        const char *nearest;
    } cases[] = {
        {"XFER_BUFSZ", "XFER_BUFSIZE"},   {"DENY_LOGN", "DENY_LOGIN"},
        {"deny_logni", "DENY_LOGIN"},     {"CONTROL_TIMOUT", "CONTROL_TIMEOUT"},
        {"PROT", "PORT"},                 {"ALLOWCOMMAND_DEL", "ALLOWCOMMAND_DELE"},
        {"ALLOWCOMAND_STOR", "ALLOWCOMMAND_STOR"},
        {"FROBNICATE", ""},               {"X", ""},
        {"HELLO", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(config_nearest_option(c.typed), c.nearest) << c.typed;
}

TEST(ConfigOptions, ValuesCorvadDoesNotTakeAsWritten)
{
    const struct {
        const char *option;
        const char *value;
        const char *problem;  // "" when taken as written
    } cases[] = {
        {"CONTROL_TIMEOUT", "45", ""},
        {"CONTROL_TIMEOUT", "0x3c", ""},
        {"CONTROL_TIMEOUT", "abc", "'abc' is not a number: corvad uses 300"},
        {"CONTROL_TIMEOUT", "0", "'0' is not a number of seconds above 0: corvad uses 300"},
        {"DATA_TIMEOUT", "-5", "'-5' is not a number of seconds above 0: corvad uses 100"},
        {"XFER_BUFSIZE", "1000000", ""},
        {"XFER_BUFSIZE", "1000001", "'1000001' is not a block size from 1 to 1000000: corvad uses 64000"},
        {"XFER_BUFSIZE", "-1", "'-1' is not a block size from 1 to 1000000: corvad uses 9"},
        {"XFERBUFSIZE", "2000000", ""},
        {"XFERBUFSIZE", "0", "'0' is not a block size above 0: after a re-read corvad uses 64000"},
        {"PORT", "2121", ""},
        {"PORT", "ftp", "'ftp' is not a port from 1 to 65535: corvad uses the -p port, else 21"},
        {"PORT", "70000", "'70000' is not a port from 1 to 65535"},
        {"UMASK", "002", ""},
        {"UMASK", "abc", "'abc' is not an octal mask from 000 to 777: corvad uses 000"},
        {"UMASK", "0999", "'0999' is not an octal mask from 000 to 777: corvad uses 000"},
        {"XFER_DELAY", "1000", ""},
        {"XFER_DELAY", "1ms", "'1ms' is not a number from 0: corvad uses 1"},
        {"ANONYMOUS_USER", "YES", ""},
        {"ANONYMOUS_USER", "true", "'true' is neither yes nor no: corvad takes it as no"},
        {"ALLOW_FXP", "yes please", ""},
        {"ENABLE_SITE", "off", "'off' is neither yes nor no: corvad takes it as yes"},
        {"ALLOWCOMMAND_DELE", "0", "'0' is neither yes nor no: corvad takes it as yes"},
        {"SYNC_UPLOADS", "No", ""},
        {"DO_CHROOT", "1", "'1' is neither yes nor no: system accounts change their root, FILE_AUTH users do not"},
        {"BIND_TO_ADDR", "ANY", ""},
        {"BIND_TO_ADDR", "192.0.2.1", ""},
        {"BIND_TO_ADDR", "br0", "'br0' is not an IPv4 address or any: the listener cannot bind and ends"},
        {"OVERRIDE_IP", "2001:db8::1", "'2001:db8::1' is not an IPv4 address: PASV is refused"},
        {"PASSIVE_PORTS", "50000-50031,50040", ""},
        {"PASSIVE_PORTS", "high", "'high' names no port: PASV is refused"},
        {"ADMIN_PASS", "$6$salt$hash", ""},
        {"ADMIN_PASS", "secret", "the value is not a password hash ($id$salt$hash): the administrative login always fails"},
        {"HELLO_STRING", "anything } at all", ""},
        {"FILE_AUTH_USER", "root", ""},
        {"FILE_AUTH_USER", "no-such-account-here",
         "'no-such-account-here' is no system account: every FILE_AUTH login ends with \"421 Unable to change uid.\""},
        {"UMASK", "", ""},
    };
    for (const auto &c : cases) {
        const option_row *row = config_option_row(c.option);
        ASSERT_NE(row, nullptr) << c.option;
        EXPECT_EQ(config_value_problem(*row, c.value), c.problem) << c.option << "=" << c.value;
    }
}

// Every option has its entry in corvad.conf(5), so `man corvad.conf` answers
// for any option an administrator meets.
TEST(ConfigOptions, EveryOptionIsInTheManualPage)
{
    namespace fs = std::filesystem;
    const fs::path page = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "man" /
                          "corvad.conf.5";
    std::ifstream file(page);
    ASSERT_TRUE(file) << page;
    std::stringstream text;
    text << file.rdbuf();
    const std::string manual = text.str();
    for (const option_row &row : config_option_rows()) {
        const std::string entry = std::string("Cm ") + row.name;
        bool found = false;
        for (size_t at = manual.find(entry); at != std::string::npos && !found; at = manual.find(entry, at + 1))
            found = at + entry.size() < manual.size() && (manual[at + entry.size()] == ' ' || manual[at + entry.size()] == '\n');
        EXPECT_TRUE(found) << row.name;
    }
}

}  // namespace
