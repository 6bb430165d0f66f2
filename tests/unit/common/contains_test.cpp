// Whether a text holds another: the edge cases of the card answers and lists it searches.
#include "common/contains.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char *text;
    const char *part;
    bool found;
};

const Row rows[] = {
    {"+CME ERROR: 10", "ERROR", true},
    {"OK", "ERROR", false},
    {"ERRO", "ERROR", false},  // a prefix of the part is not the part
    {"^SYSINFO:2,3", "^SYSINFO", true},
    {"x+CMGL", "+CMGL", true},  // at the end
    {"Vendor=ZTE", "zte", false},  // case counts
    {"", "", true},
    {"abc", "", true},
    {"", "a", false},
};

TEST(Contains, Table)
{
    for (const Row &r : rows)
        EXPECT_EQ(gw::contains(r.text, r.part), r.found) << '"' << r.text << "\" / \"" << r.part << '"';
}

TEST(Contains, FixedFieldsAreReadToTheirTerminator)
{
    char field[16] = "SIM PIN";  // the rest of the field is NUL bytes
    EXPECT_TRUE(gw::contains(field, "PIN"));
    EXPECT_FALSE(gw::contains(field, std::string_view("PIN\0", 4)));
    static_assert(gw::contains("HSDPA", "SDP"));
}

}  // namespace
