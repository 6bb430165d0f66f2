// The daemon's shared state: the card, its kind, the readiness flags and the error convention.
#pragma once

#include <cerrno>
#include <cstdint>

// The error out-parameter of every operation that talks to the card receives
// 0, the errno of the failed system call (ENODEV: the card has gone), or
// ATS_ERR_TIMEOUT when the response timed out; the message library adds
// EIDRM when the request queue has been removed.
constexpr int ATS_ERR_TIMEOUT = 1;

// ENODEV, EIO and a time-out mean the card is lost; EIDRM orders the exit.
inline bool ats_error_means_card_lost(int err)
{
    return err == ENODEV || err == EIO || err == ATS_ERR_TIMEOUT;
}
inline bool ats_error_means_exit(int err) { return err == EIDRM; }

// Card kind bits of g_uCardKind.
constexpr int ATS_KIND_TDSCDMA = 0x01;     // the card list names "TD-SCDMA"
constexpr int ATS_KIND_CDMA_SERIES = 0x02; // Qelmar card of the CDMA series
constexpr int ATS_KIND_MODEL = 0x04;       // model identified
constexpr int ATS_KIND_QELMAR = 0x10;      // the card list names "Qelmar"
constexpr int ATS_KIND_ZTE = 0x40;         // the card list names "ZTE"

namespace tessard {
// The ZTE model of gZteDataCardModel, from the card's answer to AT+CGMM.
enum class ZteModel : int32_t { no_answer = -1, error = 0, mf = 1, hspa = 2 };
}  // namespace tessard

// Card vendor codes of g_card_vendor.
constexpr int ATS_VENDOR_OTHER = 0;
constexpr int ATS_VENDOR_BANDLUXE = 1;
constexpr int ATS_VENDOR_ZTE = 2;

// The service fields of the last poll with a valid SIM (32 bytes).
struct ats_sysinfo {
    uint32_t srv_status;
    uint32_t srv_domain;
    uint32_t roam_status;
    uint32_t sys_mode;
    uint32_t sim_state;
    uint32_t lock_state;
    uint32_t sys_submode;
    uint32_t zero;
};
static_assert(sizeof(ats_sysinfo) == 32);

// Names the daemon exports for the platform libraries that load with it.
extern "C" {
extern const int MSG_CLIENT_TYPE;  // 5, the message type of command records
extern int g_uCardKind;            // ATS_KIND_* bits
extern int gZteDataCardModel;      // tessard::ZteModel as an integer
extern int ats_once_cmd_flag;      // cleared when the card is lost
extern ats_sysinfo g_wm_sysinfo;
// Kept exported for the platform libraries that load with the daemon; the
// daemon itself neither sets nor reads it.
extern int at_opl_pnn_val;
}

extern int g_card_fd;       // the card's AT port, -1 when closed
extern int g_card_vendor;   // ATS_VENDOR_*
extern int g_card_up;       // 1 once the card answered and the card-present event went out
extern int g_card_ready;    // -1 until the echo is off after (re)opening; requests wait for 0
extern int g_probe_enabled; // 1 while the port probe may run (the main loop is running)
extern int umts_ready;      // 1 while the link counts as ready (the SIM-ready flag)

// Closes the card's AT port if it is open.
void ats_close_card_port();
