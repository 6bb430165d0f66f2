// The card's unsolicited reports: dispatch to events, slots and handlers, and the report query.
#pragma once

#include <cstdint>

#include "tessard/core/at_records.h"

// 1 from a "^CONF" or "^CONN" until the next "^CEND"; it only decides
// whether the connect diagnostic is printed.
extern int call_active;

// The speaker volume: "AT+CLVL=<level>" (match "+CLVL", time-out 30).  Sets
// *status to 0; returns 0 when the card answered "OK", else -1.
int ats_set_clvl(int32_t *status, int level);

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
