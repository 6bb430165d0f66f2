// The card's unsolicited reports: dispatch to events, slots and handlers, and the report query.
#include "tessard/state/report_dispatch.h"

#include <cstdio>
#include <cstring>

#include "tessard/core/at_tables.h"
#include "tessard/core/msg_service.h"
#include "tessard/core/report_slots.h"
#include "tessard/state/call_events.h"
#include "tessard/state/card_command.h"
#include "tessard/state/data_flow.h"
#include "tessard/state/signal_level.h"
#include "tessard/state/sms_events.h"

int call_active = 0;

namespace {

// The reports that are only stored: the latest of each kind in its slot.
struct stored_report_row {
    ats_report_id id;
    int slot;
};
constexpr stored_report_row stored_reports[] = {
    {ATS_REP_SMMEMFULL, ATS_SLOT_SMMEMFULL}, {ATS_REP_SRVST, ATS_SLOT_SRVST},
    {ATS_REP_MODE, ATS_SLOT_MODE},           {ATS_REP_RSSI, ATS_SLOT_RSSI},
    {ATS_REP_DSFLOWRPT, ATS_SLOT_DSFLOW},
};

constexpr int conn_volume_level = 4;

const stored_report_row *find_stored_report(int32_t id)
{
    for (const stored_report_row &row : stored_reports) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// A new report overwrites its slot whole: status 2, the prefix, the line.
void store_report(const stored_report_row &row, const char *line)
{
    ats_rsp_body *slot = ats_report_slot(row.slot);
    std::memset(slot, 0, sizeof *slot);
    slot->status = ATS_RSP_OK;
    const char *prefix = ats_report_prefix(row.id);
    std::memcpy(slot->match, prefix, strnlen(prefix, sizeof slot->match - 1));
    std::memcpy(slot->text, line, strnlen(line, ATS_RSP_TEXT_MAX));
}

// A "^CONN" leaves the volume command for the main loop's idle state: the
// card answers in order, so a command written while another command's
// answer is being read would take that answer's final result for its own.
bool g_volume_pending = false;

// "^CONF", "^CONN" and "^CEND" keep call_active; the two connect
// diagnostics tell who saw the connection first.
void track_call(int32_t id, bool parsed)
{
    switch (id) {
    case ATS_REP_CONF:
        if (parsed) {
            std::fputs("\r\ncaller recv conf and ddsetex\r\n", stderr);
            call_active = 1;
        }
        return;
    case ATS_REP_CONN:
        if (parsed && call_active == 0) {
            std::fputs("\r\ncalled recv conn and ddsetex\r\n", stderr);
            call_active = 1;
        }
        return;
    case ATS_REP_CEND:
        call_active = 0;
        return;
    default:
        return;
    }
}

}  // namespace

int ats_set_clvl(int32_t *status, int level)
{
    if (status != nullptr)
        *status = 0;
    char cmd[32];
    std::snprintf(cmd, sizeof cmd, "AT+CLVL=%d", level);
    ats_cmd_msg msg;
    int err = 0;
    return tessard::send_card_command(msg, cmd, "+CLVL", 30, &err) ? 0 : -1;
}

void ats_run_report_work()
{
    if (!g_volume_pending)
        return;
    // Cleared first: a "^CONN" in this command's own answer asks again, for
    // the next turn.
    g_volume_pending = false;
    int32_t status = 0;
    (void)ats_set_clvl(&status, conn_volume_level);
}

int ats_dispatch_report(const char *line, int32_t id, int32_t *status)
{
    if (line == nullptr || status == nullptr)
        return -1;
    std::memset(&g_stAtToOther, 0, sizeof g_stAtToOther);
    switch (id) {
    case ATS_REP_CMTI:
    case ATS_REP_CDSI:
        (void)ats_sms_arrival(line, status, id);
        return 0;
    case ATS_REP_CMT:
        return 0;
    case ATS_REP_SMMEMFULL:
    case ATS_REP_SRVST:
    case ATS_REP_MODE:
    case ATS_REP_RSSI:
    case ATS_REP_DSFLOWRPT:
        store_report(*find_stored_report(id), line);
        *status = 1;
        if (id == ATS_REP_DSFLOWRPT)
            ats_update_dataflow(line);
        return 0;
    case ATS_REP_RING:
    case ATS_REP_CLIP:
    case ATS_REP_SIMST:
    case ATS_REP_CEND:
    case ATS_REP_CONN:
    case ATS_REP_CONF:
    case ATS_REP_ORIG:
    case ATS_REP_CCWA:
    case ATS_REP_CSSI:
    case ATS_REP_CSSU: {
        if (id == ATS_REP_CEND)
            track_call(id, false);
        const bool send = tessard::build_call_event(line, id, g_stAtToOther);
        if (id != ATS_REP_CEND)
            track_call(id, send);
        if (send)
            ats_send_event();
        if (id == ATS_REP_CONN) {
            // Also when the line had no fields.  The command itself waits
            // for ats_run_report_work; *status is what it would leave.
            *status = 0;
            g_volume_pending = true;
        }
        return 0;
    }
    case ATS_REP_NONE:
    case ATS_REP_BOOT:
    case ATS_REP_CONNECT:
    case ATS_REP_CREG:
    case ATS_REP_EARST:
    case ATS_REP_COLP:
    case ATS_REP_CUSD:
        break;
    }
    *status = 1;
    return 0;
}

int ats_query_report(ats_cmd_msg *req, int32_t *status)
{
    if (req == nullptr || status == nullptr)
        return -1;
    *status = 0;
    std::memset(&req->rsp, 0, sizeof req->rsp);
    const int kind = req->query_index;
    ats_rsp_body *slot = ats_report_slot(kind);
    if (slot == nullptr) {
        // The reply says so too: a status of 0 would read as "card gone".
        *status = 1;
        req->rsp.status = 1;
        return 0;
    }
    switch (kind) {
    case ATS_SLOT_SMS_LIST:
        (void)ats_sms_list_reply(req, status);
        return 0;
    case 1:
        return 0;
    case ATS_SLOT_RSSI:
        req->rsp = *slot;
        ats_signal_level(&req->rsp);
        return 0;
    case ATS_SLOT_SMMEMFULL:
        (void)ats_check_smmemfull(slot);
        req->rsp = *slot;
        return 0;
    default:
        req->rsp = *slot;
        return 0;
    }
}
