// The card-state work the core is handed: stand-ins until it is set, and a partial table keeps them.
#include "tessard/core/card_services.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

int g_polls = 0;

int counted_poll(int *err)
{
    ++g_polls;
    *err = 0;
    return 0;
}

TEST(CardServices, StandInsUntilSetAndAPartialTableKeepsWhatItLeavesOut)
{
    const ats_card_services &card = ats_card();
    int err = 0;
    EXPECT_EQ(card.query_model(), -1);
    EXPECT_EQ(card.query_zte_model(), 0);
    EXPECT_EQ(card.enable_cme_errors(&err), -1);
    EXPECT_EQ(card.card_init(&err), -1);
    EXPECT_EQ(card.poll_status(&err), -1);
    card.run_report_work();
    card.reset_dataflow_file();
    // A query answers like one of an unknown kind: all zero but its status.
    ats_cmd_msg req;
    std::memset(&req, 0x5a, sizeof req);
    int32_t status = 0;
    EXPECT_EQ(card.query_report(&req, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(req.rsp.status, 1);
    EXPECT_EQ(req.rsp.text[0], '\0');
    EXPECT_EQ(card.query_report(nullptr, &status), -1);

    // Handed a partial table (the stand-ins cannot come back in one
    // process, so this runs after the checks above).
    ats_set_card_services({.poll_status = counted_poll});
    err = -1;
    EXPECT_EQ(ats_card().poll_status(&err), 0);
    EXPECT_EQ(g_polls, 1);
    EXPECT_EQ(ats_card().card_init(&err), -1);
    ats_set_card_services({.query_model = [] { return 0; }});
    EXPECT_EQ(ats_card().query_model(), 0);
    EXPECT_EQ(ats_card().poll_status(&err), 0);
    EXPECT_EQ(g_polls, 2);
}

} // namespace
