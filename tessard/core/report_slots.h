// The report slots: the latest report of each kind, kept for report queries, and the client report store.
#pragma once

#include <cstdint>

#include "tessard/core/at_records.h"

// Query kinds that name a slot with contents.
constexpr int ATS_SLOT_SMS_LIST = 0;  // list of new short messages
constexpr int ATS_SLOT_RSSI = 2;      // latest "^RSSI"
constexpr int ATS_SLOT_SMMEMFULL = 3; // latest "^SMMEMFULL"
constexpr int ATS_SLOT_SRVST = 5;     // latest "^SRVST"
constexpr int ATS_SLOT_MODE = 7;      // latest "^MODE"
constexpr int ATS_SLOT_DSFLOW = 8;    // latest "^DSFLOWRPT"
constexpr int ATS_SLOT_SYSINFO = 9;   // response to the status poll's "AT^SYSINFO"
constexpr int ATS_SLOT_PPPD = 12;     // latest "^PPPD" record stored by a client
constexpr int ATS_SLOT_COUNT = 15;

// The slot of a query kind, or nullptr outside 0 to 14.
ats_rsp_body *ats_report_slot(int kind);

// Resets for a newly found card: zeroes every slot except the SMS list and
// the signal slot, zeroes g_wm_sysinfo, sets g_card_ready to -1 and empties
// the AT port's read ring.
void ats_reset_report_store();

// The report store of a request of type 3: a record whose match-text copy
// holds "^PPPD" has its response view stored in the "^PPPD" slot.  Returns 0
// when stored, -1 otherwise.
int ats_store_client_report(ats_cmd_msg *req, int *err);
