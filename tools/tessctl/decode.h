// What tessctl prints: status names, voice events by name and field, query replies, state files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tessard/core/at_records.h"

namespace tessctl {

// "OK", "CME_ERROR", ... for a response status; the number for others.
std::string status_name(int32_t status);

// Card text made safe for a terminal: printable ASCII as it is, every other
// byte as \xHH.
std::string printable(std::string_view text);

// One line for a voice event: its name, then name=value for each field, e.g.
// "cend call_id=1 end_status=104 duration=25 cc_cause=16".
std::string describe_event(const ats_event_msg &event);

// The reply of a report query of `kind`, decoded where the kind has a
// meaning (signal level, the short-message list, the service fields); lines
// end in '\n'.
std::string describe_query(int32_t kind, const ats_rsp_body &reply);

// The text of a state file's first line, "" when it has none.
std::string first_line(std::string_view file);
// The value of "KEY=value" (or "KEY:value") in a file of such lines.
std::string field_of(std::string_view file, std::string_view key, char separator = '=');

// Meanings of the state digits: /var/umts_state.txt (the card) and
// /var/at/umts_state (the service).
std::string card_state_text(std::string_view digit);
std::string service_state_text(std::string_view digit);

}  // namespace tessctl
