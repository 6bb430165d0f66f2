// Report slots: the query kinds, the client report store and the reset for a new card.
#include <gtest/gtest.h>

#include <cstring>

#include "tessard/core/at_records.h"
#include "tessard/core/daemon_state.h"
#include "tessard/core/report_slots.h"
#include "tessard/state/report_dispatch.h"

namespace {

// Checks the store that keeps the latest modem reports, one response record per kind, for clients
// to query. This helper writes a report straight into a slot; a query then copies the slot into
// the request's own response part. Clients may store a report only under the PPPD name, and a
// change of card clears the store except for two slots. The slots are global and keep their
// content between tests, so a test sets up the slots it depends on.
void fill(int kind, const char *match, const char *text)
{
    ats_rsp_body *slot = ats_report_slot(kind);
    ASSERT_NE(slot, nullptr);
    std::memset(slot, 0, sizeof *slot);
    slot->status = ATS_RSP_OK;
    std::strcpy(slot->match, match);
    std::strcpy(slot->text, text);
}

ats_cmd_msg query(int kind)
{
    ats_cmd_msg req;
    // A non-zero pattern, so an all-zero answer proves that the query wrote the whole record.
    std::memset(&req, 0x33, sizeof req);
    req.mtype = ATS_MSG_CLIENT;
    req.req_type = ATS_REQ_QUERY;
    req.query_index = kind;
    return req;
}

// Looks at every byte, including those behind a string's terminator, which a text comparison would
// miss.
bool all_zero(const ats_rsp_body &rsp)
{
    const auto *p = reinterpret_cast<const unsigned char *>(&rsp);
    for (std::size_t i = 0; i < sizeof rsp; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

TEST(ReportSlots, QueryCopiesTheSlotOfItsKind)
{
    fill(ATS_SLOT_SRVST, "^SRVST", "^SRVST:2");
    ats_cmd_msg req = query(ATS_SLOT_SRVST);
    int32_t status = -1;
    EXPECT_EQ(ats_query_report(&req, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(req.rsp.status, ATS_RSP_OK);
    EXPECT_STREQ(req.rsp.match, "^SRVST");
    EXPECT_STREQ(req.rsp.text, "^SRVST:2");
    // Reading leaves the slot as it was.
    EXPECT_STREQ(ats_report_slot(ATS_SLOT_SRVST)->text, "^SRVST:2");
}

TEST(ReportSlots, EmptyAndUnknownKindsAnswerZeroRecords)
{
    // These kinds are expected to be empty, so a test that fills one of them has to clear it
    // again.
    const int kinds[] = {1, 4, 6, 10, 11, 13, 14};
    for (int kind : kinds) {
        ats_cmd_msg req = query(kind);
        int32_t status = -1;
        ats_query_report(&req, &status);
        EXPECT_EQ(status, 0) << kind;
        EXPECT_TRUE(all_zero(req.rsp)) << kind;
    }
    // Outside 0 to 14 the reply's own status says so (0 would read as
    // "card gone"); the rest of the record is zero.
    const int outside[] = {-1, 15, 99, 1000};
    for (int kind : outside) {
        ats_cmd_msg req = query(kind);
        int32_t status = -1;
        ats_query_report(&req, &status);
        EXPECT_EQ(status, 1) << kind;
        EXPECT_EQ(req.rsp.status, 1) << kind;
        // Takes out the one field that is allowed to be non-zero, so the rest can be checked in
        // one go.
        req.rsp.status = 0;
        EXPECT_TRUE(all_zero(req.rsp)) << kind;
    }
    EXPECT_EQ(ats_query_report(nullptr, nullptr), -1);
}

TEST(ReportSlots, SmsListAnswersOnceThenWithAnError)
{
    fill(ATS_SLOT_SMS_LIST, "", "SM,1;SM,2;");
    ats_cmd_msg req = query(ATS_SLOT_SMS_LIST);
    int32_t status = 0;
    ats_query_report(&req, &status);
    EXPECT_EQ(req.rsp.status, ATS_RSP_OK);
    EXPECT_STREQ(req.rsp.text, "SM,1;SM,2;");
    // Builds a fresh request so that the pattern is back and the empty text must come from the
    // second answer. The first query used up the list, so this one gets ATS_RSP_ERROR.
    req = query(ATS_SLOT_SMS_LIST);
    ats_query_report(&req, &status);
    EXPECT_EQ(req.rsp.status, ATS_RSP_ERROR);
    EXPECT_STREQ(req.rsp.text, "");
}

TEST(ReportSlots, ClientStoreKeepsOnlyPppdRecords)
{
    std::memset(ats_report_slot(ATS_SLOT_PPPD), 0, sizeof(ats_rsp_body));
    ats_cmd_msg rec;
    std::memset(&rec, 0, sizeof rec);
    rec.req_type = ATS_REQ_STORE;
    rec.rsp.status = ATS_RSP_OK;
    // The match name decides: "^OTHER" is refused with -1 and the slot stays zero, while "^PPPD"
    // is stored.
    std::strcpy(rec.rsp.match, "^OTHER");
    std::strcpy(rec.rsp.text, "no");
    int err = 0;
    EXPECT_EQ(ats_store_client_report(&rec, &err), -1);
    EXPECT_TRUE(all_zero(*ats_report_slot(ATS_SLOT_PPPD)));
    std::strcpy(rec.rsp.match, "^PPPD");
    std::strcpy(rec.rsp.text, "^PPPD: up");
    EXPECT_EQ(ats_store_client_report(&rec, &err), 0);
    EXPECT_STREQ(ats_report_slot(ATS_SLOT_PPPD)->text, "^PPPD: up");
}

TEST(ReportSlots, ResetKeepsTheSmsListAndTheSignalSlot)
{
    // Fills every slot first, so a slot found empty afterwards was cleared by the reset.
    for (int kind = 0; kind < ATS_SLOT_COUNT; ++kind)
        fill(kind, "^X", "kept?");
    g_wm_sysinfo.sys_mode = 5;
    // The reset must set this to -1, so it starts from a different value.
    g_card_ready = 0;
    ats_reset_report_store();
    for (int kind = 0; kind < ATS_SLOT_COUNT; ++kind) {
        const bool kept = kind == ATS_SLOT_SMS_LIST || kind == ATS_SLOT_RSSI;
        EXPECT_EQ(all_zero(*ats_report_slot(kind)), !kept) << kind;
    }
    EXPECT_EQ(g_wm_sysinfo.sys_mode, 0u);
    EXPECT_EQ(g_card_ready, -1);
    // Kinds run from 0 to ATS_SLOT_COUNT - 1; the first number beyond them gives a null pointer,
    // not a slot.
    EXPECT_EQ(ats_report_slot(ATS_SLOT_COUNT), nullptr);
}

} // namespace
