// The card search, card set-up and status poll that the main loop calls.
#pragma once

#include "tessard/core/at_records.h"

// Card detection.
// 0 when the card's AT port is open and the card classified; -1 after 46
// failed attempts or when the model identification fails.
int ats_wait_for_card();
// The kind bits from the card driver's list (0 when no card is listed).
int ats_get_card_kind();
// The port probe of an unknown card, asked for by SIGUSR2 and run by the main
// loop at its next turn.  Returns ATS_PROBE_RESTART when the main loop must
// start over from the card search, 0 when it goes on where it was.
constexpr int ATS_PROBE_RESTART = 100;
int ats_probe_ports();

// Card identification and initialisation.
// AT+CMEE=1; -1 only when the card has gone (error ENODEV).
int ats_enable_cme_errors(int *err);
// The initialisation sequence after each successful card set-up.
int ats_card_init(int *err);

// Status polling.
// One poll; -1 when the main loop must treat the card as failing.
int ats_poll_status(int *err);
// Rewrites the reply text of a signal query as "^RSSI:%d" with the level.
void ats_signal_level(ats_rsp_body *reply);
