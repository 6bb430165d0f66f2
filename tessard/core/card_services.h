// The work on the card's state that the core is handed: identification, the status poll, report work and queries.
#pragma once

#include <cstdint>

#include "tessard/core/at_records.h"

// The core finds the card, moves bytes and runs the main loop; what the
// card's answers and reports mean lives above it.  The daemon's entry hands
// the core these functions once at start, the way it hands the transport its
// report handler, so that no core file needs the code above it.  Until then
// each is a stand-in that does nothing and reports failure where it returns
// a result.
struct ats_card_services {
    // Qelmar cards: the model check with ATI; 0 when it added a kind bit.
    int (*query_model)();
    // ZTE cards: the model check with AT+CGMM; the model value (0: failed).
    int (*query_zte_model)();
    // AT+CMEE=1; -1 only when the card has gone (error ENODEV).
    int (*enable_cme_errors)(int *err);
    // The initialisation sequence after each successful card set-up.
    int (*card_init)(int *err);
    // One status poll; -1 when the main loop must treat the card as failing.
    int (*poll_status)(int *err);
    // Commands that reports asked for (the speaker volume after "^CONN"),
    // run by the idle state when no other command waits for its answer.
    void (*run_report_work)();
    // The report query of a request of type 2 (*status 0, or 1 for a kind
    // outside the slots); -1 when an argument is missing, else 0.
    int (*query_report)(ats_cmd_msg *req, int32_t *status);
    // Writes the zero content of /var/at/datastatics (at start and after
    // the card went away).
    void (*reset_dataflow_file)();
};

// Hands the core its services; a null member keeps its stand-in.
void ats_set_card_services(const ats_card_services &services);

// The services in use.
const ats_card_services &ats_card();
