// Card detection: kind and vendor from the driver's card list, and the port map of a GETPORTMODE answer.
#include "tessard/core/card_detect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Vendor codes of the card list.
enum class CardVendor : int { other = 0, bandluxe = 1, zte = 2 };

// Driver listings in the form the USB modem driver prints them.
const char qelmar_list[] = "Vendor:Qelmar Technologies\nProduct:E1750\nUsb-Serial Port Num:3\n";
const char zte_list[] = "Vendor:ZTE,Incorporated\nProduct:MF636\nUsb-Serial Port Num:4\n";
const char bandluxe_list[] = "Vendor:Bandluxe\nProduct:C120\nUsb-Serial Port Num:3\n";
// Names both Qelmar and TD-SCDMA, the pair that sets the low bit of the kind.
const char td_list[] = "Vendor:Qelmar\nProduct:ET128 TD-SCDMA\nUsb-Serial Port Num:2\n";

struct KindRow {
    const char *name;
    std::string list;
    int kind;
};

// The kind is made of bits: Qelmar gives 0x10, ZTE 0x40, and TD-SCDMA on a Qelmar card adds 0x01,
// so a list with both vendor names gives 0x50. A port count of 0 overrides them all with 0x00. The
// count 10 guards against a match on a single digit of the number.
const KindRow kind_rows[] = {
    {"qelmar", qelmar_list, 0x10},
    {"zte", zte_list, 0x40},
    {"bandluxe_is_no_kind", bandluxe_list, 0x00},
    {"td_scdma_qelmar", td_list, 0x11},
    {"qelmar_and_zte", "Vendor:Qelmar ZTE\nUsb-Serial Port Num:3\n", 0x50},
    {"no_ports_beats_vendor", "Vendor:Qelmar\nUsb-Serial Port Num:0\n", 0x00},
    {"empty_list", "", 0x00},
    {"port_num_10_is_not_0", "Vendor:ZTE\nUsb-Serial Port Num:10\n", 0x40},
};

class CardKind : public ::testing::TestWithParam<KindRow> {};

TEST_P(CardKind, FromList)
{
    EXPECT_EQ(tessard::card_kind_from_list(GetParam().list), GetParam().kind);
}

// The row name becomes part of the test name, so it must be unique within its table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, CardKind, ::testing::ValuesIn(kind_rows),
                         [](const auto &row) { return std::string(row.param.name); });

struct VendorRow {
    const char *name;
    std::string list;
    // The code held before the list is read, which is also the expected result when no line has
    // the word "Vendor".
    CardVendor current;
    CardVendor vendor;
};

// The first line with the word "Vendor" decides, wherever in the line the words stand; a name that
// is not known there gives other, even if ZTE follows on a later line. In long_line_cut the first
// piece holds the 7 characters of "Vendor:" and 56 of the 60 blanks, so it decides for other
// before "ZTE" is seen.
const VendorRow vendor_rows[] = {
    {"bandluxe", bandluxe_list, CardVendor::other, CardVendor::bandluxe},
    {"zte", zte_list, CardVendor::other, CardVendor::zte},
    {"qelmar_is_other", qelmar_list, CardVendor::zte, CardVendor::other},
    {"no_vendor_line_keeps", "Product:X\nUsb-Serial Port Num:1\n", CardVendor::zte,
     CardVendor::zte},
    {"empty_keeps", "", CardVendor::bandluxe, CardVendor::bandluxe},
    {"first_vendor_line_decides", "Vendor:Other\nVendor:ZTE\n", CardVendor::bandluxe,
     CardVendor::other},
    {"vendor_word_later_in_line", "Product:ZTE Vendor\n", CardVendor::other, CardVendor::zte},
    // A line longer than the 63-character buffer arrives in pieces: the
    // vendor name past the cut is in the next piece, which lacks "Vendor".
    {"long_line_cut", "Vendor:" + std::string(60, ' ') + "ZTE\n", CardVendor::bandluxe,
     CardVendor::other},
    {"no_line_end", "Vendor:Bandluxe", CardVendor::other, CardVendor::bandluxe},
};

class Vendor : public ::testing::TestWithParam<VendorRow> {};

TEST_P(Vendor, FromList)
{
    const VendorRow &r = GetParam();
    // The parser takes and returns plain int codes, hence the casts.
    EXPECT_EQ(tessard::card_vendor_from_list(r.list, int(r.current)), int(r.vendor));
}

INSTANTIATE_TEST_SUITE_P(Rows, Vendor, ::testing::ValuesIn(vendor_rows),
                         [](const auto &row) { return std::string(row.param.name); });

struct MapRow {
    const char *name;
    const char *answer;
    const char *map;
};

// Each function found gives one line, with MDM written as modem, DIAG as voice and PCUI as pcui,
// and its digit as the ttyUSB number. A function without a digit is left out and the others still
// count: "MDM:/,PCUI:2" gives only the pcui line. The slash is the character just below '0' in
// ASCII, so it tests the edge of the digit range.
const MapRow map_rows[] = {
    {"all_three", "^GETPORTMODE: TYPE: WCDMA: Qelmar,MDM:0,DIAG:1,PCUI:2",
     "modem:ttyUSB0\nvoice:ttyUSB1\npcui:ttyUSB2\n"},
    {"no_diag", "^GETPORTMODE:MDM:0,PCUI:2", "modem:ttyUSB0\npcui:ttyUSB2\n"},
    {"pcui_only", "^GETPORTMODE:PCUI:3", "pcui:ttyUSB3\n"},
    {"lower_case_answer_has_no_functions", "^getportmode: mdm:0", ""},
    {"number_missing_at_end", "^GETPORTMODE:MDM:", ""},
    {"non_digit_is_refused", "^GETPORTMODE:MDM:/,PCUI:2", "pcui:ttyUSB2\n"},
    {"empty", "", ""},
};

class PortMap : public ::testing::TestWithParam<MapRow> {};

TEST_P(PortMap, FromAnswer)
{
    EXPECT_EQ(tessard::port_map_from_answer(GetParam().answer), GetParam().map);
}

INSTANTIATE_TEST_SUITE_P(Rows, PortMap, ::testing::ValuesIn(map_rows),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
