// The card's unsolicited reports: dispatch to events, slots and handlers, and the report query.
#pragma once

#include <cstdint>

// 1 from a "^CONF" or "^CONN" until the next "^CEND"; it only decides
// whether the connect diagnostic is printed.
extern int call_active;

// The speaker volume: "AT+CLVL=<level>" (match "+CLVL", time-out 30).  Sets
// *status to 0; returns 0 when the card answered "OK", else -1.
int ats_set_clvl(int32_t *status, int level);

// ats_dispatch_report and ats_query_report are declared for the core in
// tessard/core/card_services.h.
