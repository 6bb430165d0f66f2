// Report slots, their reset for a new card, the report query and the client report store.
#include "tessard/core/report_slots.h"

#include <cstring>

#include "tessard/core/at_transport.h"
#include "tessard/core/card_services.h"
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

// The SMS-arrival list answers once: its text moves into the reply.
void sms_list_reply(ats_rsp_body &reply)
{
    ats_rsp_body &list = g_report_slots[ATS_SLOT_SMS_LIST];
    list.text[ATS_RSP_TEXT_SIZE - 1] = '\0';
    if (list.text[0] == '\0') {
        reply.status = ATS_RSP_ERROR;
        return;
    }
    const std::size_t n = strnlen(list.text, ATS_RSP_TEXT_MAX);
    std::memcpy(reply.text, list.text, n);
    reply.status = ATS_RSP_OK;
    std::memset(&list, 0, sizeof list);
}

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

int ats_query_report(ats_cmd_msg *req, int32_t *status)
{
    if (req == nullptr || status == nullptr)
        return -1;
    *status = 0;
    std::memset(&req->rsp, 0, sizeof req->rsp);
    const int kind = req->query_index;
    if (kind < 0 || kind >= ATS_SLOT_COUNT) {
        *status = 1;
        return 0;
    }
    switch (kind) {
    case ATS_SLOT_SMS_LIST:
        sms_list_reply(req->rsp);
        break;
    case 1:
        break;
    case ATS_SLOT_RSSI:
        req->rsp = g_report_slots[kind];
        ats_signal_level(&req->rsp);
        break;
    default:
        req->rsp = g_report_slots[kind];
        break;
    }
    return 0;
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
