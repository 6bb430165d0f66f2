// The table of known option names against the options the code reads: an
// option missing from it would have its configuration lines reported as
// unknown.  The code reads options by their enumerators (and the command
// switches by a checked command name); a look-up by a free name would
// bypass the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corvad/base/config_options.h"

namespace {

namespace fs = std::filesystem;

// Checks the option table from three sides: against the program's sources, against the manual
// page, and through tables of names and values with the expected look-ups, messages and results.
// The two file-based sides read the source tree through this function, so the tree has to be
// present where the test runs. The value tests go through a row of the table, found by name or by
// enumerator, and hand it to the function under test.
fs::path source_root()
{
    // The four steps up drop the file name, corvad, unit and tests. Moving this file to another
    // depth needs another count, and a relative __FILE__ resolves against the working directory.
    return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

TEST(ConfigOptions, EveryOptionTheCodeReadsIsKnown)
{
    const fs::path corvad = source_root() / "corvad";
    // Ends the test with the path shown when the root is wrong; the directory iterator below would
    // throw instead.
    ASSERT_TRUE(fs::is_directory(corvad)) << corvad;
    // Group 1 takes an enumerator after "option::", group 2 the literal command in a command_name
    // call. The search runs over plain text, so a mention inside a comment counts as a read too.
    const std::regex read(R"re(option::([A-Z0-9_]+)|command_name\("([A-Z_]+)"\))re");
    const std::regex by_free_name(R"re(config_getoption\(")re");
    std::set<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(corvad)) {
        // Only .cpp files are searched, so an option read in a header is not checked here.
        if (entry.path().extension() != ".cpp")
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator m(source.begin(), source.end(), read), end; m != end; ++m)
            names.insert((*m)[1].matched ? (*m)[1].str() : "ALLOWCOMMAND_" + (*m)[2].str());
        EXPECT_FALSE(std::regex_search(source, by_free_name)) << entry.path() << " reads an option by a free name";
    }
    // The bare prefix is collected from its enumerator, but it is not an option name by itself:
    // NamesTable expects it to be unknown, so it would fail the loop below.
    names.erase("ALLOWCOMMAND_");  // the row of the command switches
    // Keeps the test from passing on nothing: if the pattern stopped matching, the loop below
    // would have no names to check.
    EXPECT_GT(names.size(), 30u);
    for (const std::string &name : names)
        EXPECT_TRUE(config_known_option(name.c_str())) << name;
}

TEST(ConfigOptions, NamesTable)
{
    // Names match whole and without regard to case, so a trailing blank makes one unknown. After
    // ALLOWCOMMAND_ a command with a switch has to follow: DELE has one, ABOR has none.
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
    // The typos cover missing letters, as in XFER_BUFSZ, and swapped ones, as in PROT. An empty
    // result means that nothing is near enough: HELLO gets no suggestion although HELLO_STRING
    // begins with it.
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
    // The messages are compared word for word, so a new wording in the code needs the same change
    // here. The value named after "uses" depends on how the text fails: XFER_BUFSIZE gives 64000
    // above its range but 9 for -1, and "1ms" counts as 1 because its leading digits are read. An
    // empty value is no problem. The FILE_AUTH_USER rows consult the accounts of the machine,
    // which must have root and must lack the made-up name.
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
        {"DO_CHROOT", "1", "'1' is neither yes nor no: corvad takes it as yes, and system accounts and FILE_AUTH users change their root"},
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
        // The row is dereferenced on the next line, so a missing option has to end the test here.
        ASSERT_NE(row, nullptr) << c.option;
        EXPECT_EQ(config_value_problem(*row, c.value), c.problem) << c.option << "=" << c.value;
    }
}

// A switch is the default unless the value is the other word; a value that
// merely begins with it counts only for ALLOW_FXP.
TEST(ConfigOptions, SwitchValues)
{
    // An unrecognised word leaves the default standing in either direction: "true" does not turn
    // ANONYMOUS_USER on, and "off" does not turn AUTH_ETCSHELLS off. For ALLOW_FXP the whole word
    // must still be there at the start, so "ye" does not count.
    const struct {
        option id;
        const char *value;
        bool on;
    } cases[] = {
        {option::ANONYMOUS_USER, "", false},   {option::ANONYMOUS_USER, "YES", true},
        {option::ANONYMOUS_USER, "true", false}, {option::ANONYMOUS_USER, "yes please", false},
        {option::AUTH_ETCSHELLS, "", true},    {option::AUTH_ETCSHELLS, "No", false},
        {option::AUTH_ETCSHELLS, "off", true}, {option::ENABLE_SITE, "no", false},
        {option::SYNC_UPLOADS, "", true},      {option::SYNC_UPLOADS, "NO", false},
        {option::ALLOW_FXP, "", false},        {option::ALLOW_FXP, "yes please", true},
        {option::ALLOW_FXP, "ye", false},      {option::DO_CHROOT, "", true},
        {option::DO_CHROOT, "no", false},      {option::DO_CHROOT, "1", true},
        {option::ALLOWCOMMAND_, "", true},     {option::ALLOWCOMMAND_, "no", false},
        {option::ALLOWCOMMAND_, "0", true},
    };
    for (const auto &c : cases) {
        const option_row &row = option_table::row(c.id);
        EXPECT_EQ(option_switch_value(row, c.value), c.on) << row.name << "=" << c.value;
    }
}

// Numbers in their row's base and bounds, at the session start and after a
// re-read, which reads the timeouts as plain decimal numbers.
TEST(ConfigOptions, NumberValues)
{
    // At the start "0x3c" is 3 * 16 + 12 = 60; a re-read takes it as decimal, gets 0, which is not
    // above 0, and falls back to 300. Likewise "010" is octal 8 at the start and decimal 10 later.
    // XFERBUFSIZE keeps its prefixes on a re-read, so "0x100" is 256. For UMASK, "abc" gives 0,
    // while octal 37777777777, which is 4294967295 and too large for int32_t, gives the same 022
    // as an empty value.
    const struct {
        option id;
        option_read when;
        const char *value;
        int32_t read;
    } cases[] = {
        {option::CONTROL_TIMEOUT, option_read::start, "0x3c", 60},
        {option::CONTROL_TIMEOUT, option_read::reread, "0x3c", 300},
        {option::CONTROL_TIMEOUT, option_read::reread, "45", 45},
        {option::DATA_TIMEOUT, option_read::start, "010", 8},
        {option::DATA_TIMEOUT, option_read::reread, "010", 10},
        {option::DATA_TIMEOUT, option_read::reread, "-7", 100},
        {option::XFER_BUFSIZE, option_read::start, "-1", 9},
        {option::XFER_BUFSIZE, option_read::start, "1000001", 64000},
        {option::XFERBUFSIZE, option_read::reread, "2000000", 2000000},
        {option::XFERBUFSIZE, option_read::reread, "-3", 64000},
        {option::XFERBUFSIZE, option_read::reread, "", 64000},
        {option::XFERBUFSIZE, option_read::reread, "0x100", 256},
        {option::UMASK, option_read::start, "", 022},
        {option::UMASK, option_read::start, "0777", 0777},
        {option::UMASK, option_read::start, "abc", 0},
        {option::UMASK, option_read::start, "37777777777", 022},
        {option::XFER_DELAY, option_read::start, "", 0},
        {option::XFER_DELAY, option_read::start, "0x10", 16},
        {option::XFER_DELAY, option_read::start, "-5", 0},
        {option::PORT, option_read::start, "", 21},
        {option::PORT, option_read::start, "0", 21},
        {option::PORT, option_read::start, "2121", 2121},
        {option::PORT, option_read::start, "0x10", 21},  // decimal: reads as 0
    };
    for (const auto &c : cases) {
        const option_row &row = option_table::row(c.id);
        EXPECT_EQ(option_number_value(row, c.value, c.when), c.read)
            << row.name << "=" << c.value << (c.when == option_read::reread ? " (re-read)" : "");
    }
}

// The rows are the option reference: each name once, upper case, with
// where it is read and what applies when it is empty.
TEST(ConfigOptions, RowsAreAReference)
{
    std::set<std::string> seen;
    for (const option_row &row : config_option_rows()) {
        // insert reports false in second when the name is already there, which is how a duplicate
        // row shows.
        EXPECT_TRUE(seen.insert(row.name).second) << row.name;
        EXPECT_TRUE(std::regex_match(row.name, std::regex("[A-Z][A-Z0-9_]*"))) << row.name;
        EXPECT_NE(*row.read_by, '\0') << row.name;
        EXPECT_NE(*option_when_empty(row), '\0') << row.name;
        if (row.id != option::ALLOWCOMMAND_) {
            // Compares addresses: the look-up has to return the table's own row. The loop must
            // therefore bind by reference, as a copy would have another address.
            EXPECT_EQ(config_option_row(row.name), &row) << row.name;
        }
    }
}

// Every option has its entry in corvad.conf(5), so `man corvad.conf` answers
// for any option an administrator meets.
TEST(ConfigOptions, EveryOptionIsInTheManualPage)
{
    const fs::path page = source_root() / "man" / "corvad.conf.5";
    std::ifstream file(page);
    ASSERT_TRUE(file) << page;
    std::stringstream text;
    text << file.rdbuf();
    const std::string manual = text.str();
    for (const option_row &row : config_option_rows()) {
        const std::string entry = std::string("Cm ") + row.name;
        bool found = false;
        // A hit counts only when a blank or a line end follows, so a name that begins a longer one
        // is not satisfied by the longer one's entry; the search then goes on one character later.
        for (size_t at = manual.find(entry); at != std::string::npos && !found; at = manual.find(entry, at + 1))
            found = at + entry.size() < manual.size() && (manual[at + entry.size()] == ' ' || manual[at + entry.size()] == '\n');
        EXPECT_TRUE(found) << row.name;
    }
}

// The manual page documents only options corvad reads, and gives each
// number the default of its row and each switch its default state.
TEST(ConfigOptions, TheManualPageAgreesWithTheTable)
{
    std::ifstream file(source_root() / "man" / "corvad.conf.5");
    ASSERT_TRUE(file);
    // Group 1 is the first name, group 2 the further names and group 6 the text after Pq. From
    // ".It Cm A , Cm B Ar n Pq no" come the names A and B and the text "no". The middle part is
    // lazy because a greedy one would swallow the optional Pq part and leave group 6 empty.
    const std::regex entry(R"re(\.It Cm ([A-Z0-9_]+)(( , Cm [A-Z0-9_]+)*)(.*?)( Pq (.*))?)re");
    const std::regex further(R"re(, Cm ([A-Z0-9_]+))re");
    std::set<std::string> documented;
    for (std::string line; std::getline(file, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, entry))
            continue;
        std::vector<std::string> names{m[1].str()};
        const std::string more = m[2].str();
        // A repeated group keeps only its last match, so the further names are searched for again
        // in the whole of group 2.
        for (std::sregex_iterator n(more.begin(), more.end(), further), end; n != end; ++n)
            names.push_back((*n)[1].str());
        const std::string shown = m[6].str();
        for (const std::string &name : names) {
            documented.insert(name);
            // The row of the command switches is fetched by its enumerator, as its bare name is
            // not a known option.
            const option_row *row = name == "ALLOWCOMMAND_" ? &option_table::row(option::ALLOWCOMMAND_)
                                                            : config_option_row(name.c_str());
            ASSERT_NE(row, nullptr) << name << " is documented but no option of corvad";
            if (option_table::is_number(row->kind)) {
                const std::string fallback = row->fallback;
                // Only the end of the shown text has to equal the fallback, so words may stand
                // before the number. The size test comes first because the unsigned subtraction
                // would wrap when the text is shorter, and compare would throw.
                EXPECT_TRUE(shown.size() >= fallback.size() &&
                            shown.compare(shown.size() - fallback.size(), fallback.size(), fallback) == 0)
                    << name << ": the manual says (" << shown << "), the table " << fallback;
            }
            // A line without a Pq part leaves the shown text empty, which agrees only with a
            // switch whose fallback is not "no".
            if (row->kind == option_kind::yes_no || row->kind == option_kind::yes_prefix) {
                // Off by default exactly when the manual says (no).
                EXPECT_EQ(shown == "no", std::string(row->fallback) == "no")
                    << name << ": the manual says (" << shown << "), the table " << row->fallback;
            }
        }
    }
    // Each documented name was resolved to a row above and the set holds it once, so equal counts
    // mean that no row is left out of the manual.
    EXPECT_EQ(documented.size(), config_option_rows().size());
}

}  // namespace
