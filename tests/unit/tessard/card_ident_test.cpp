// Card identification parsers: ATI model and identity, AT+CGMM model, DSN/GSN serial numbers.
#include "tessard/state/card_ident.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tessard::ZteModel;

// The transport stores the data lines of one answer back to back, so an ATI
// answer arrives as one text without line ends.
const char ati_e1750[] = "Manufacturer: Qelmar Technologies Co., Ltd."
                         "Model: E1750"
                         "Revision: 11.126.03.00.00"
                         "IMEI: 351234567890123";
// Carries an ESN and no IMEI, so it also serves as the identity row that must give nothing.
const char ati_ec1260[] = "Manufacturer: Qelmar"
                          "Model: EC1260"
                          "Revision: 11.101.02.00.00"
                          "ESN: 0x8B2A3F10";

struct ModelRow {
    const char *name;
    const char *answer;
    const char *model;  // nullptr: none
    // Whether the model holds the CDMA series code; looked at only when a model is expected.
    bool cdma;
};

// The model is the text between "Model:" and a "Revision:" after it. One character behind the
// colon is skipped without a look at what it is, so "Model:E1750Revision: 1" gives "1750". With
// nothing between the two the model is an empty string, which is not the same as none.
const ModelRow model_rows[] = {
    {"e1750", ati_e1750, "E1750", false},
    {"ec1260_is_cdma_series", ati_ec1260, "EC1260", true},
    {"series_code_inside_model", "Model: QEC168Revision: 1", "QEC168", true},
    {"lower_case_code_is_not_series", "Model: ec168Revision: 1", "ec168", false},
    {"no_revision", "Model: E1750IMEI: 35", nullptr, false},
    {"no_model", "Revision: 11.126", nullptr, false},
    {"revision_only_before_model", "Revision: 1Model: E1750", nullptr, false},
    {"model_with_no_blank_skips_first_letter", "Model:E1750Revision: 1", "1750", false},
    {"model_cut_short", "Model:", nullptr, false},
    {"empty_model", "Model: Revision: 1", "", false},
};

class AtiModel : public ::testing::TestWithParam<ModelRow> {};

TEST_P(AtiModel, ModelText)
{
    const ModelRow &r = GetParam();
    auto model = tessard::model_from_ati(r.answer);
    if (r.model == nullptr) {
        EXPECT_FALSE(model.has_value());
        return;
    }
    // Has to stop the test here, because the lines below dereference the optional.
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(*model, r.model);
    // The search covers the whole model and respects case: "QEC168" matches and "ec168" does not.
    EXPECT_EQ(model->find(tessard::qelmar_cdma_series_code) != std::string_view::npos, r.cdma);
}

INSTANTIATE_TEST_SUITE_P(Rows, AtiModel, ::testing::ValuesIn(model_rows),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(AtiModelLength, CutAt127Characters)
{
    // An overlong model is cut, not refused: 127 of the 200 characters remain.
    std::string answer = "Model: " + std::string(200, 'X') + "Revision: 1";
    auto model = tessard::model_from_ati(answer);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->size(), 127u);
}

struct ZteRow {
    const char *name;
    const char *answer;
    ZteModel model;
};

// ERROR is looked for before MF, so "MF626 ERROR" is an error. Whatever holds neither word counts
// as hspa, an empty answer included.
const ZteRow zte_rows[] = {
    {"mf636", "MF636", ZteModel::mf},
    {"mf_inside", "ZTE MF190 HSUPA", ZteModel::mf},
    {"hspa_card", "K3565-Z", ZteModel::hspa},
    {"empty_answer", "", ZteModel::hspa},
    {"error_text", "+CME ERROR: 10", ZteModel::error},
    {"error_beats_mf", "MF626 ERROR", ZteModel::error},
};

class ZteModelAnswer : public ::testing::TestWithParam<ZteRow> {};

TEST_P(ZteModelAnswer, Model)
{
    EXPECT_EQ(tessard::zte_model_from_cgmm(GetParam().answer), GetParam().model);
}

INSTANTIATE_TEST_SUITE_P(Rows, ZteModelAnswer, ::testing::ValuesIn(zte_rows),
                         [](const auto &row) { return std::string(row.param.name); });

// One row for either identity parser; the key decides which of them runs.
struct IdentityRow {
    const char *name;
    const char *answer;
    const char *key;       // nullptr: the ATI identity
    const char *identity;  // nullptr: none
};

// Has to be defined above the table and live as long as it, because the row keeps only the c_str()
// pointer.
const std::string long_imei = "Model: E1Revision: 1IMEI: " + std::string(40, '7');

// A serial number runs from its key to a comma, a control character or the end, and keeps a
// leading blank. An IMEI counts only when Model and Revision are there too and a blank follows
// "IMEI:". Of the 40 sevens 31 are kept.
const IdentityRow identity_rows[] = {
    {"dsn_with_comma", "^DSN:8B2A3F10,0", "DSN:", "8B2A3F10"},
    {"dsn_without_comma", "^DSN:8B2A3F10", "DSN:", "8B2A3F10"},
    {"dsn_blank_kept", "^DSN: 8B2A3F10", "DSN:", " 8B2A3F10"},
    {"gsn", "^GSN:0x80F2A1B3", "GSN:", "0x80F2A1B3"},
    {"dsn_missing", "^GSN:0x80F2A1B3", "DSN:", nullptr},
    {"dsn_empty", "^DSN:,1", "DSN:", ""},
    {"dsn_line_feed_ends_identity", "^DSN:8B2A\nBoardNum=evil", "DSN:", "8B2A"},
    {"imei", ati_e1750, nullptr, "351234567890123"},
    {"imei_without_model", "Revision: 1IMEI: 351234567890123", nullptr, nullptr},
    {"imei_without_revision", "Model: E1750IMEI: 351234567890123", nullptr, nullptr},
    {"imei_missing", ati_ec1260, nullptr, nullptr},
    {"imei_needs_blank", "Model: E1Revision: 1IMEI:351234567890123", nullptr, nullptr},
    {"imei_cut_at_31", long_imei.c_str(), nullptr, "7777777777777777777777777777777"},
    {"imei_control_character_ends", "Model: E1Revision: 1IMEI: 35\x1b[2J", nullptr, "35"},
};

class Identity : public ::testing::TestWithParam<IdentityRow> {};

TEST_P(Identity, Text)
{
    const IdentityRow &r = GetParam();
    auto id = r.key ? tessard::serial_identity(r.answer, r.key) : tessard::imei_identity(r.answer);
    // No identity and an empty one are different results: a missing "DSN:" gives no value, while
    // "^DSN:,1" gives an empty string.
    if (r.identity == nullptr) {
        EXPECT_FALSE(id.has_value());
        return;
    }
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, r.identity);
}

INSTANTIATE_TEST_SUITE_P(Rows, Identity, ::testing::ValuesIn(identity_rows),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
