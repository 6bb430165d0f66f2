// Short-message arrivals: the line's storage and index, the list's length rule, the storage answer.
#include "tessard/state/sms_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tessard/core/at_tables.h"

namespace {

using tessard::sms_arrival;

// A row with ok set must fill mem and index. Each is cut to four characters, so "SMSMSM",123456
// gives SMSM and 1234. The blank after the colon is optional, and a third field such as 99 is
// passed over. A line without an index is refused, and so is a line whose prefix belongs to
// another id.
TEST(SmsArrival, StorageAndIndexOfTheLine)
{
    struct row {
        const char *line;
        int32_t id;
        bool ok;
        const char *mem;
        const char *index;
    };
    const row rows[] = {
        {"+CMTI: \"SM\",3", ATS_REP_CMTI, true, "SM", "3"},
        {"+CMTI:\"ME\",12", ATS_REP_CMTI, true, "ME", "12"},
        {"+CDSI: \"SR\",7", ATS_REP_CDSI, true, "SR", "7"},
        {"+CMTI: \"SMSMSM\",123456", ATS_REP_CMTI, true, "SMSM", "1234"},
        {"+CMTI: \"SM\",3,99", ATS_REP_CMTI, true, "SM", "3"},
        {"+CMTI: \"SM\"", ATS_REP_CMTI, false, "", ""},
        {"+CMTI", ATS_REP_CMTI, false, "", ""},
        {"+CMTI: \"SM\",3", ATS_REP_CDSI, false, "", ""},   // the other report's prefix
        {"+CMTI: \"SM\",3", ATS_REP_CMT, false, "", ""},
    };
    for (const row &r : rows) {
        sms_arrival a;
        EXPECT_EQ(tessard::parse_sms_arrival(r.line, r.id, a), r.ok) << r.line;
        // The fields are compared after a success only, so what a refused line leaves in them is
        // not fixed here.
        if (r.ok) {
            EXPECT_STREQ(a.mem, r.mem) << r.line;
            EXPECT_STREQ(a.index, r.index) << r.line;
        }
    }
}

TEST(SmsList, EntriesAreAppendedWhileShorterThan2041)
{
    // The extra byte holds the terminator: 2048 characters of text in 2049 bytes.
    char list[tessard::sms_list_max + 1] = "";
    sms_arrival a = {"SM", "1"};
    EXPECT_TRUE(tessard::sms_list_append(list, a));
    std::strcpy(a.index, "2");
    EXPECT_TRUE(tessard::sms_list_append(list, a));
    EXPECT_STREQ(list, "SM,1;SM,2;");

    // This entry, "SMSM,9999;", is ten characters. Behind 2040 characters it would end at 2050, so
    // its last two are cut and "SMSM,999" remains.
    const sms_arrival longest = {"SMSM", "9999"};
    std::string text(2040, 'x');
    std::memcpy(list, text.c_str(), text.size() + 1);
    EXPECT_TRUE(tessard::sms_list_append(list, longest));
    EXPECT_EQ(std::strlen(list), 2048u) << "cut at the list's size";
    EXPECT_EQ(std::string(list + 2040), "SMSM,999");

    // At 2041 the append is refused by length alone. "SM,2;" would end at 2046 and still fit, but
    // the rule does not look at the entry's size.
    text.assign(2041, 'x');
    std::memcpy(list, text.c_str(), text.size() + 1);
    EXPECT_FALSE(tessard::sms_list_append(list, a));
    EXPECT_EQ(std::strlen(list), 2041u);

    // A list without its terminator is cut at its last byte first.
    std::memset(list, 'y', sizeof list);
    EXPECT_FALSE(tessard::sms_list_append(list, a));
    EXPECT_EQ(std::strlen(list), 2048u);
}

TEST(SmsStorage, AnswerAndRoomTable)
{
    struct row {
        const char *answer;
        bool parsed;
        bool room;
        const char *mem1;
    };
    // Room needs two things: mem1 is exactly "SM", and its used count is below its total. 10 of 20
    // has room, while 20 of 20 and 21 of 20 have none. "ME" with 10 of 20 has none either, and
    // "SMX" shows that a longer name does not pass as "SM". Missing counts still parse but give no
    // room.
    const row rows[] = {
        {"+CPMS: \"SM\",10,20,\"SM\",10,20,\"SM\",10,20", true, true, "SM"},
        {"+CPMS: \"SM\",20,20,\"SM\",20,20,\"SM\",20,20", true, false, "SM"},
        {"+CPMS: \"SM\",21,20", true, false, "SM"},
        {"+CPMS: \"ME\",10,20,\"SM\",10,20,\"SM\",10,20", true, false, "ME"},
        {"+CPMS: \"SMX\",1,20", true, false, "SMX"},
        {"+CPMS: \"SM\",99999,123456", true, false, "SM"},  // cut to 9999 and 1234
        {"+CPMS: \"SM\"", true, false, "SM"},
        {"OK", false, false, ""},
        {"", false, false, ""},
    };
    for (const row &r : rows) {
        tessard::sms_storage s;
        EXPECT_EQ(tessard::parse_sms_storage(r.answer, s), r.parsed) << r.answer;
        EXPECT_STREQ(s.mem1, r.mem1) << r.answer;
        EXPECT_EQ(tessard::sim_storage_has_room(s), r.room) << r.answer;
    }
    tessard::sms_storage s;
    // The three storages carry different names and numbers, so a value put into the wrong group
    // shows.
    ASSERT_TRUE(tessard::parse_sms_storage("+CPMS: \"SM\",10,20,\"ME\",3,50,\"MT\",13,70", s));
    EXPECT_STREQ(s.used2, "3");
    EXPECT_STREQ(s.total3, "70");
    EXPECT_STREQ(s.mem3, "MT");
}

}  // namespace
