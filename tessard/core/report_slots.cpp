// Report slots, their reset for a new card and the client report store.
#include "tessard/core/report_slots.h"

#include <cstring>

#include "tessard/core/at_transport.h"
#include "tessard/core/daemon_state.h"

namespace {

ats_rsp_body g_report_slots[ATS_SLOT_COUNT];

// The client report table: prefix of the records a client may store, and the
// slot that keeps them.
struct client_report_row {
    const char *prefix;
    int slot;
};
constexpr client_report_row client_report_table[] = {
    {"^PPPD", ATS_SLOT_PPPD},
};

} // namespace

ats_rsp_body *ats_report_slot(int kind)
{
    if (kind < 0 || kind >= ATS_SLOT_COUNT)
        return nullptr;
    return &g_report_slots[kind];
}

void ats_reset_report_store()
{
    for (int kind = 0; kind < ATS_SLOT_COUNT; ++kind) {
        if (kind != ATS_SLOT_SMS_LIST && kind != ATS_SLOT_RSSI)
            std::memset(&g_report_slots[kind], 0, sizeof g_report_slots[kind]);
    }
    std::memset(&g_wm_sysinfo, 0, sizeof g_wm_sysinfo);
    g_card_ready = -1;
    ats_transport_reset();
}

int ats_store_client_report(ats_cmd_msg *req, int *err)
{
    if (req == nullptr || err == nullptr)
        return -1;
    req->rsp.match[ATS_MATCH_SIZE - 1] = '\0';
    for (const client_report_row &row : client_report_table) {
        if (std::strstr(req->rsp.match, row.prefix) != nullptr) {
            g_report_slots[row.slot] = req->rsp;
            return 0;
        }
    }
    return -1;
}
