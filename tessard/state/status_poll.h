// The status poll: service state of every card kind, the ready and down transitions, the service-state event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tessard/core/at_records.h"
#include "tessard/core/daemon_state.h"

// One poll; -1 when the main loop must treat the card as failing.
int ats_poll_status(int *err);

// Decodes the poll's stored "AT^SYSINFO" answer into `fields` and runs the
// ready and down transitions: 0, or -1 when the answer does not parse.
int ats_parse_sysinfo(ats_sysinfo *fields);

namespace tessard {

// Field values the daemon acts on.
constexpr uint32_t srv_status_valid = 2;
constexpr uint32_t srv_domain_ps_only = 2;
constexpr uint32_t sim_state_valid = 1;
constexpr uint32_t sim_state_no_answer = 3;
constexpr uint32_t sim_state_none = 0;
constexpr uint32_t sim_state_unusable = 255;
constexpr uint32_t sys_mode_gprs = 3;
constexpr uint32_t sys_mode_hspa = 5;
constexpr uint32_t sys_submode_gprs = 2;
constexpr uint32_t sys_submode_hspa = 4;

// Stores the decimal value of a "^SYSINFO" field named `name`; other names
// are ignored.
void sysinfo_set_field(ats_sysinfo &fields, std::string_view name, std::string_view value);

// ZTE model 2 answer to AT+SSND?; false when it holds "ERROR".
bool zte_ssnd_fields(std::string_view answer, ats_sysinfo &fields);
// ZTE model 1 answer to AT+ZPAS?; false when it holds "ERROR".
bool zte_zpas_fields(std::string_view answer, ats_sysinfo &fields);
// Answer to AT$QCPINSTAT? (cards other than Qelmar cards).
void qcpinstat_fields(std::string_view answer, ats_sysinfo &fields);

// The link flags of the poll.
struct PollFlags {
    int umts_ready = 0;
    int clip_enabled = 0;
};

// What a transition makes visible, in order.  `announce_ready` prints
// "\n SIM card ready. ", writes 1 to the state file and wakes the monitor;
// `announce_down` prints "\n SIM card down. ", writes 0 and wakes the
// monitor; `state_no_service` writes 0 and `state_error` writes 2, nothing
// else.
enum class PollEffect : uint8_t { announce_ready, announce_down, state_no_service, state_error };

struct PollEffects {
    PollEffect list[2];
    int count = 0;
    void add(PollEffect e) { list[count++] = e; }
};

// The transitions after a "^SYSINFO" answer (they also clear clip_enabled).
PollEffects sysinfo_transitions(const ats_sysinfo &fields, PollFlags &flags);
// The transitions after a ZTE status query.
PollEffects zte_transitions(const ats_sysinfo &fields, PollFlags &flags);
// The "AT$SYSMODE" check of a Bandluxe card on its answer; "NO SERVICE" and
// "ERROR" end the ready state quietly.
PollEffects sysmode_transitions(std::string_view answer, PollFlags &flags);

// The service-state event (type 8) of the fields.
void service_event(const ats_sysinfo &fields, ats_event_msg &event);

}  // namespace tessard
