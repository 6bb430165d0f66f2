// The card search, card set-up, status poll and report handling that the core calls.
#pragma once

#include <cstdint>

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

// Reports and their slots.
// The report dispatcher the transport hands every report line to, with the
// id of its report-table row: events for the voice program, the report
// slots, short-message arrivals and data-flow statistics.  -1 when line or
// status is missing, else 0; *status is set as the report's row says.
int ats_dispatch_report(const char *line, int32_t id, int32_t *status);
// Commands that reports asked for (the speaker volume after "^CONN"), sent
// by the main loop's idle state, when no other command is waiting for its
// answer.
void ats_run_report_work();
// The report query of a request of type 2: the slot of the query index in
// the request's response view.  *status becomes 0, or 1 for a kind outside
// 0 to 14, whose reply is all zero but for its status field, 1.  Returns -1
// when an argument is missing, else 0.
int ats_query_report(ats_cmd_msg *req, int32_t *status);
// Writes the zero content of /var/at/datastatics (at start and after the
// card went away).
void ats_reset_dataflow_file();
