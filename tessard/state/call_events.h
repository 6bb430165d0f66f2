// Call and SIM reports parsed into their records, and the voice events built from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tessard/core/at_records.h"

namespace tessard {

// The parsed records.  Each starts with the bytes 1 (parsed) and 0, and is
// copied byte for byte into the event from documented offset 4, so these
// layouts are what the voice program reads.

// "^ORIG", "^CONN": call id, call type.  "^CONF": call id, 0.  "^SIMST":
// SIM state, lock state.
struct call_record {
    uint8_t parsed;
    uint8_t zero;
    uint8_t first;
    uint8_t second;
};
static_assert(sizeof(call_record) == 4);

// "^CEND": event bytes 6 call id, 7 end status, 8..11 the duration (host
// byte order), 12..14 zero, 15 the call-control cause.
struct cend_record {
    uint8_t parsed;
    uint8_t zero;
    uint8_t call_id;
    uint8_t end_status;
    uint32_t duration;
    uint8_t pad[3];
    uint8_t cc_cause;
};
static_assert(sizeof(cend_record) == 12);
static_assert(offsetof(cend_record, call_id) == 6 - 4);
static_assert(offsetof(cend_record, end_status) == 7 - 4);
static_assert(offsetof(cend_record, duration) == 8 - 4);
static_assert(offsetof(cend_record, cc_cause) == 15 - 4);

constexpr std::size_t call_number_size = 32;  // number texts, terminator included

// "+CLIP": event bytes 6 call type, 7 CLI validity, 8..39 the number.
struct clip_record {
    uint8_t parsed;
    uint8_t zero;
    uint8_t call_type;
    uint8_t cli_validity;
    char call_num[call_number_size];
};
static_assert(sizeof(clip_record) == 36);
static_assert(offsetof(clip_record, call_type) == 6 - 4);
static_assert(offsetof(clip_record, cli_validity) == 7 - 4);
static_assert(offsetof(clip_record, call_num) == 8 - 4);

// "+CCWA": event bytes 6..37 the number, 38 number type, 39 call class.
struct ccwa_record {
    uint8_t parsed;
    uint8_t zero;
    char number[call_number_size];
    uint8_t type;
    uint8_t call_class;
};
static_assert(sizeof(ccwa_record) == 36);
static_assert(offsetof(ccwa_record, number) == 6 - 4);
static_assert(offsetof(ccwa_record, type) == 38 - 4);
static_assert(offsetof(ccwa_record, call_class) == 39 - 4);

// "+CSSI", "+CSSU": event byte 6 the notification code.
struct cssn_record {
    uint8_t parsed;
    uint8_t zero;
    uint8_t code;
};
static_assert(sizeof(cssn_record) == 3);

// The largest record: the room a parse needs.
constexpr std::size_t call_record_max = 36;

// Builds the voice event of a call or SIM report into `event` (cleared
// first): RING, "+CLIP", "^ORIG", "^CONF", "^CONN", "^CEND", "^SIMST",
// "+CCWA", "+CSSI" and "+CSSU" by their report ids.  True when the event is
// to be sent; false, with nothing to send, for a report whose line yields no
// fields and for every other id.
bool build_call_event(const char *line, int32_t id, ats_event_msg &event);

}  // namespace tessard
