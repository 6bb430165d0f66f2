// Definitions of the daemon's shared state.
#include "tessard/core/daemon_state.h"

#include <unistd.h>

extern "C" {
const int MSG_CLIENT_TYPE = 5;
int g_uCardKind = 0;
int gZteDataCardModel = 0;
int ats_once_cmd_flag = 0;
ats_sysinfo g_wm_sysinfo = {};
int at_opl_pnn_val = 0;
}

int g_card_fd = -1;
int g_card_vendor = ATS_VENDOR_OTHER;
int g_card_up = 0;
int g_card_ready = -1;
int g_probe_enabled = 0;
int umts_ready = 0;

void ats_close_card_port()
{
    if (g_card_fd >= 0) {
        // A failing close still releases the descriptor on Linux.
        (void)close(g_card_fd);
        g_card_fd = -1;
    }
}
