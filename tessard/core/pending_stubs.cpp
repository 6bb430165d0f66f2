// Stand-ins for the card search, set-up and poll until their real versions land.
#include "tessard/core/card_services.h"

#include "tessard/core/daemon_state.h"

int ats_wait_for_card()
{
    return -1;
}

int ats_get_card_kind()
{
    return 0;
}

int ats_probe_ports()
{
    return 0;
}

int ats_enable_cme_errors(int *err)
{
    *err = 0;
    return 0;
}

int ats_card_init(int *err)
{
    *err = 0;
    return 0;
}

int ats_poll_status(int *err)
{
    *err = 0;
    g_card_ready = 0;
    return 0;
}

void ats_signal_level(ats_rsp_body *)
{
}
