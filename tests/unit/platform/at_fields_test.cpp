// at_cmd_parse: captured response and report lines against their named fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessard/platform/atshared.h"

namespace {

// Feeds single response and report lines to at_cmd_parse and compares the linked list it builds
// with the expected fields, flattened to text. The table loop judges a row by its field list: an
// empty list means a nonzero result and a null head, otherwise the result is 0 and the fields must
// match in order. Separate tests cover null arguments, the length limit, split_space and the
// version text. The lists are handed to free_at_cmd once they have been compared.
struct parse_row {
    const char *what;
    const char *prefix;
    const char *line;
    // The last two arguments of at_cmd_parse. The pair must belong to the prefix: ^SYSINFO parses
    // with 9, 0 and fails with 0, 3, while +CMTI parses with 0, 3 and fails with 9, 0.
    int a;
    int b;
    // "name=value" per field in order; empty for a line that must not parse.
    std::vector<std::string> fields;
};

// Values get their names by position. An empty value between commas still yields a field, so
// "2,3,0,5,1,,4" gives "lock_state=" and then "sys_submode=4", while values missing at the end
// yield no field and surplus ones are dropped. Quotes are removed, and a comma inside them belongs
// to the value, as in "Smith, J".
const std::vector<parse_row> rows = {
    {"sysinfo of a Qelmar card", "^SYSINFO", "^SYSINFO:2,3,0,5,1,,4", 9, 0,
     {"srv_status=2", "srv_domain=3", "roam_status=0", "sys_mode=5", "sim_state=1",
      "lock_state=", "sys_submode=4"}},
    {"sysinfo with a blank after the colon and CR LF", "^SYSINFO", "^SYSINFO: 2,2,0,5,1\r\n", 9, 0,
     {"srv_status=2", "srv_domain=2", "roam_status=0", "sys_mode=5", "sim_state=1"}},
    {"sysinfo after an echo in the response text", "^SYSINFO", "AT^SYSINFO^SYSINFO:0,0,0,0,255", 9, 0,
     {"srv_status=0", "srv_domain=0", "roam_status=0", "sys_mode=0", "sim_state=255"}},
    {"sysinfo with extra values beyond the table", "^SYSINFO", "^SYSINFO:2,3,0,5,1,0,4,9,9", 9, 0,
     {"srv_status=2", "srv_domain=3", "roam_status=0", "sys_mode=5", "sim_state=1",
      "lock_state=0", "sys_submode=4"}},
    {"prefix given with its colon", "^SYSINFO:", "^SYSINFO:1,2", 9, 0,
     {"srv_status=1", "srv_domain=2"}},
    {"cpms with quoted memories", "+CPMS", "+CPMS: \"SM\",3,50,\"SM\",3,50,\"ME\",0,100", 3, 0,
     {"mem1=SM", "used1=3", "total1=50", "mem2=SM", "used2=3", "total2=50", "mem3=ME", "used3=0",
      "total3=100"}},
    {"cpin asking for the PIN", "^CPIN", "^CPIN: SIM PIN,3,10,3,10,3", 2, 0,
     {"code=SIM PIN", "times=3", "puk_times=10", "pin_times=3", "puk2_times=10", "pin2_times=3"}},
    {"cpin ready with an empty code", "^CPIN", "^CPIN: READY,,10,3,10,3", 2, 0,
     {"code=READY", "times=", "puk_times=10", "pin_times=3", "puk2_times=10", "pin2_times=3"}},
    {"conf", "^CONF", "^CONF:1", 0, 3, {"call_id=1"}},
    {"cend", "^CEND", "^CEND:1,0,104,16", 0, 3,
     {"call_id=1", "duration=0", "end_status=104", "cc_cause=16"}},
    {"conn", "^CONN", "^CONN:1,0", 0, 3, {"call_id=1", "call_type=0"}},
    {"orig", "^ORIG", "^ORIG:2,0", 0, 3, {"call_id=2", "call_type=0"}},
    {"simst", "^SIMST", "^SIMST:1,0", 0, 3, {"sim_state=1", "lock_state=0"}},
    {"cssi", "+CSSI", "+CSSI: 3", 0, 3, {"code1=3"}},
    {"cssu", "+CSSU", "+CSSU: 2", 0, 3, {"code2=2"}},
    {"ccwa", "+CCWA", "+CCWA: \"+4930123\",145,1", 0, 3, {"number=+4930123", "type=145", "class=1"}},
    {"clip in 27.007 order", "+CLIP", "+CLIP: \"02087654321\",129,,,,0", 0, 3,
     {"call_num=02087654321", "call_type=129", "subaddr=", "satype=", "alpha=", "cli_validity=0"}},
    {"clip with an alpha holding a comma", "+CLIP", "+CLIP: \"0208\",129,\"\",,\"Smith, J\",0", 0, 3,
     {"call_num=0208", "call_type=129", "subaddr=", "satype=", "alpha=Smith, J", "cli_validity=0"}},
    {"clip withheld number", "+CLIP", "+CLIP: \"\",128,,,,1", 0, 3,
     {"call_num=", "call_type=128", "subaddr=", "satype=", "alpha=", "cli_validity=1"}},
    {"cmti", "+CMTI", "+CMTI: \"SM\",3", 0, 3, {"mem=SM", "index=3"}},
    {"cdsi", "+CDSI", "+CDSI: \"SR\",12", 0, 3, {"mem=SR", "index=12"}},
    {"a quoted value with blanks around it", "+CMTI", "+CMTI:  \"SM\" , 7 ", 0, 3, {"mem=SM", "index=7"}},
    // Lines that must not parse.
    {"prefix missing from the line", "^SYSINFO", "+CSQ: 20,99", 9, 0, {}},
    {"prefix without a colon", "^SYSINFO", "^SYSINFO 2,3,0,5,1", 9, 0, {}},
    {"nothing after the colon", "^SYSINFO", "^SYSINFO:", 9, 0, {}},
    {"only blanks after the colon", "+CMTI", "+CMTI:   \r\n", 0, 3, {}},
    {"unterminated quote", "+CMTI", "+CMTI: \"SM,3", 0, 3, {}},
    {"text after a closing quote", "+CMTI", "+CMTI: \"SM\"x,3", 0, 3, {}},
    {"prefix not in the table", "+CSQ", "+CSQ: 20,99", 0, 3, {}},
    {"wrong argument pair for the prefix", "^SYSINFO", "^SYSINFO:2,3,0,5,1", 0, 3, {}},
    {"report form used for a response prefix", "^CPIN", "^CPIN: READY,,10,3,10,3", 0, 3, {}},
    {"response form used for a report", "+CMTI", "+CMTI: \"SM\",3", 9, 0, {}},
    {"a longer prefix is not the asked one", "^CONF", "^CONFX:1", 0, 3, {}},
    {"empty line", "^CONF", "", 0, 3, {}},
};

// Keeps list order. A null value becomes "<null>", so it cannot pass for an empty one:
// "lock_state=" matches only a field whose value is an empty string.
std::vector<std::string> flatten(const at_cmd_node *node)
{
    std::vector<std::string> out;
    for (; node != nullptr; node = node->next)
        out.push_back(std::string(node->name) + "=" + (node->value ? node->value : "<null>"));
    return out;
}

TEST(AtCmdParse, TableOfLines)
{
    for (const parse_row &row : rows) {
        SCOPED_TRACE(row.what);
        // Starts from a non-null dummy address, so the null check on failing rows proves that the
        // parser itself cleared the head. The address must never be followed; it is there only to
        // be overwritten.
        at_cmd_node *head = reinterpret_cast<at_cmd_node *>(1);
        int rc = at_cmd_parse(&head, row.prefix, row.line, row.a, row.b);
        if (row.fields.empty()) {
            EXPECT_NE(rc, 0);
            EXPECT_EQ(head, nullptr);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(flatten(head), row.fields);
        }
        // Runs for failing rows as well, where head is null, so free_at_cmd has to accept an empty
        // list.
        free_at_cmd(head);
    }
}

// Each pointer argument is null in turn while the others stay valid. When there is a head to look
// at, it must still be null after the failure.
TEST(AtCmdParse, NullArgumentsFail)
{
    at_cmd_node *head = nullptr;
    EXPECT_NE(at_cmd_parse(nullptr, "^CONF", "^CONF:1", 0, 3), 0);
    EXPECT_NE(at_cmd_parse(&head, nullptr, "^CONF:1", 0, 3), 0);
    EXPECT_EQ(head, nullptr);
    EXPECT_NE(at_cmd_parse(&head, "^CONF", nullptr, 0, 3), 0);
    EXPECT_EQ(head, nullptr);
    free_at_cmd(nullptr);
}

TEST(AtCmdParse, LongLineIsBounded)
{
    // A line longer than a response text: only its first 2048 characters count.
    std::string line = "+CMTI: \"SM\"," + std::string(3000, '7');
    at_cmd_node *head = nullptr;
    ASSERT_EQ(at_cmd_parse(&head, "+CMTI", line.c_str(), 0, 3), 0);
    // Both nodes are checked with ASSERT because the size check below follows head->next and would
    // crash on a shorter list.
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->next, nullptr);
    // The text before the digits, +CMTI: "SM", with its blank and comma, takes 12 characters. Of
    // the 3000 digits, 2048 - 12 = 2036 therefore remain in the second field.
    EXPECT_EQ(std::string(head->next->value).size(), 2048u - 12u);
    free_at_cmd(head);
}

struct blank_row {
    const char *in;
    const char *out;
};

TEST(SplitSpace, RemovesTheCharacterEverywhere)
{
    // Blanks go from the middle as well as the ends: "  2 0 " becomes "20". A text of blanks alone
    // becomes an empty string, not null.
    const blank_row rows_[] = {
        {" 15", "15"}, {"  2 0 ", "20"}, {"", ""}, {"99", "99"}, {"   ", ""},
    };
    for (const blank_row &row : rows_) {
        // split_space gets a writable copy, since row.in points at a string literal that must not
        // be modified. The number 32 is the ASCII code of the blank.
        std::string text = row.in;
        EXPECT_EQ(std::string(split_space(text.data(), 32)), row.out) << "'" << row.in << "'";
    }
    std::string commas = "1,2,,3";
    // The character to remove is a parameter: with a comma, "1,2,,3" becomes "123", neighbouring
    // commas included.
    EXPECT_STREQ(split_space(commas.data(), ','), "123");
    EXPECT_EQ(split_space(nullptr, 32), nullptr);
}

TEST(AtSharedVersion, IsAText)
{
    // ASSERT stops the test on null, since building a std::string from a null pointer is
    // undefined. The wording of the version is left open, so a new version text needs no change
    // here.
    ASSERT_NE(VGP_ATSHARED_GetVersion(), nullptr);
    EXPECT_GT(std::string(VGP_ATSHARED_GetVersion()).size(), 0u);
}

}  // namespace
