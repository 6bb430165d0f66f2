// SIM PIN: the PIN status parser, the rules for entering the stored PIN, and the automatic entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// PIN status record filled by parse_pin_ex (64 bytes; texts zero-terminated).
struct ats_pin_status {
    int32_t reserved;
    char code[20];       // PIN state, e.g. "SIM PIN"
    char times[5];       // attempts left for the code asked for
    char puk_times[5];
    char pin_times[5];
    char puk2_times[5];
    char pin2_times[5];
    char unused[7];
    int32_t result;      // pin_result_ok, or the error id of a refused command
    int32_t unused_tail;
};
static_assert(sizeof(ats_pin_status) == 64);
static_assert(offsetof(ats_pin_status, code) == 4);
static_assert(offsetof(ats_pin_status, times) == 24);
static_assert(offsetof(ats_pin_status, puk_times) == 29);
static_assert(offsetof(ats_pin_status, pin_times) == 34);
static_assert(offsetof(ats_pin_status, puk2_times) == 39);
static_assert(offsetof(ats_pin_status, pin2_times) == 44);
static_assert(offsetof(ats_pin_status, result) == 56);

struct ats_rsp_body;

extern "C" {
// Decodes a PIN answer into `status`: mode 0 the answer of a PIN query, mode
// 1 the answer of a PIN entry.  0, or -1 when the answer cannot be decoded.
int parse_pin_ex(ats_rsp_body *rsp, ats_pin_status *status, int mode);
// Asks the card for its PIN state: 1 when the daemon should enter the PIN
// now, else 0; *answered becomes 1 when the card answered the query.
int sim_card_need_validate(int *answered);
}

// Enters `pin` when the card asks for it: 0 when nothing had to be done or
// the PIN was accepted, -1 when it is missing, the command failed or the
// card refused it.
int ats_enter_pin(const char *pin);

// The automatic entry of the board's stored PIN after the identification
// answer `ident_answer`; a refused PIN disables the stored one.  0 or -1.
int ats_auto_enter_pin(const char *ident_answer);

namespace tessard {

// Result of a PIN command that ended with OK.
constexpr int32_t pin_result_ok = -2;

// parse_pin_ex modes.
enum class PinParseMode : int { query = 0, entry = 1 };

// Copies one named value of a "^CPIN" answer into its field of the record,
// cut to the field; names that are not fields are ignored.
void pin_status_set_field(ats_pin_status &status, std::string_view name, std::string_view value);

// The least number of attempts left for which the PIN is entered
// ("auto_validate_times"; missing or empty: 0, no limit).
int32_t auto_validate_limit(const char *nvram_value);

// Qelmar cards: the decoded "^CPIN" query asks for "SIM PIN" with at least
// `limit` attempts left.
bool qelmar_pin_wanted(const ats_pin_status &status, int32_t limit);

// Other cards: the attempts left in an answer of AT+ZPINPUK=? or AT+PNNM?
// are more than 0 (the number between ": " and the next ',' of the first 255
// characters).
bool attempts_left_in_answer(std::string_view answer);

// What the automatic entry does after the identification answer.
enum class AutoPinStep : int { fail = 0, nothing = 1, enter = 2 };

// `identity` and `enable` are the board record's; `ident_answer` is the
// identification answer of the card.
AutoPinStep auto_pin_step(std::string_view identity, uint8_t enable, std::string_view ident_answer);

}  // namespace tessard
