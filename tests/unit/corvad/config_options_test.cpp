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

#include "corvad/runtime/config_options.h"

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
