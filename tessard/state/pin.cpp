// SIM PIN: the PIN status parser, the rules for entering the stored PIN, and the automatic entry.
#include "tessard/state/pin.h"

#include <cstdio>
#include <cstring>

#include "common/contains.h"
#include "tessard/core/at_records.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/daemon_state.h"
#include "tessard/core/text_scan.h"
#include "tessard/platform/atshared.h"
#include "tessard/platform/bhalapi.h"
#include "tessard/platform/msgapi.h"
#include "tessard/platform/vgputil.h"
#include "tessard/state/card_command.h"

namespace tessard {
namespace {

// Ties a value name of the "^CPIN" answer to the bytes that hold it in ats_pin_status. The size
// includes the terminating zero, so a five-byte counter holds at most four characters.
struct PinField {
    std::string_view name;
    size_t offset;
    size_t size;
};

constexpr PinField pin_fields[] = {
    {"code", offsetof(ats_pin_status, code), sizeof(ats_pin_status::code)},
    {"times", offsetof(ats_pin_status, times), sizeof(ats_pin_status::times)},
    {"puk_times", offsetof(ats_pin_status, puk_times), sizeof(ats_pin_status::puk_times)},
    {"pin_times", offsetof(ats_pin_status, pin_times), sizeof(ats_pin_status::pin_times)},
    {"puk2_times", offsetof(ats_pin_status, puk2_times), sizeof(ats_pin_status::puk2_times)},
    {"pin2_times", offsetof(ats_pin_status, pin2_times), sizeof(ats_pin_status::pin2_times)},
};

}  // namespace

void pin_status_set_field(ats_pin_status &status, std::string_view name, std::string_view value)
{
    for (const PinField &f : pin_fields) {
        if (f.name != name)
            continue;
        char *field = reinterpret_cast<char *>(&status) + f.offset;
        // One byte stays free for the terminator. "SIM PIN" copies 7 characters into the 20 bytes
        // of code, and the memset clears the other 13, so no tail of a longer earlier value
        // survives.
        size_t n = value.size() < f.size - 1 ? value.size() : f.size - 1;
        std::memcpy(field, value.data(), n);
        std::memset(field + n, 0, f.size - n);
        return;
    }
}

int32_t auto_validate_limit(const char *nvram_value)
{
    return nvram_value ? leading_int(nvram_value) : 0;
}

// The code is compared as a whole text, so "SIM PIN2" or "SIM PUK" does not count. With a limit of
// 3, a card that reports "2" in times is left alone.
bool qelmar_pin_wanted(const ats_pin_status &status, int32_t limit)
{
    return status.result == pin_result_ok &&
           c_text(status.code, sizeof status.code) == "SIM PIN" &&
           leading_int(c_text(status.times, sizeof status.times)) >= limit;
}

bool attempts_left_in_answer(std::string_view answer)
{
    if (answer.size() > 255)
        answer = answer.substr(0, 255);
    size_t colon = answer.find(": ");
    if (colon == std::string_view::npos)
        return false;
    // The search starts behind the ": ", so an earlier comma cannot end the number. In "+ZPINPUK:
    // 3,10" the colon is at 8 and the comma at 11, which leaves the one character "3". Without
    // either separator the result is false and no PIN is entered.
    size_t comma = answer.find(',', colon + 2);
    if (comma == std::string_view::npos)
        return false;
    return leading_int(answer.substr(colon + 2, comma - colon - 2)) > 0;
}

// The order of the tests decides the result: an empty identity fails even when enable is 0, and an
// "ERROR" answer ends quietly instead of counting as a mismatch.
AutoPinStep auto_pin_step(std::string_view identity, uint8_t enable, std::string_view ident_answer)
{
    if (identity.empty())
        return AutoPinStep::fail;
    if (enable != 1)
        return AutoPinStep::nothing;
    if (gw::contains(ident_answer, "ERROR"))
        return AutoPinStep::nothing;
    // The stored PIN belongs to one card. Entering it on another would use up that card's
    // attempts.
    if (!gw::contains(ident_answer, identity))
        return AutoPinStep::fail;
    return AutoPinStep::enter;
}

}  // namespace tessard

namespace {

using tessard::answer_text;

constexpr int pin_query_tries = 3;

// A SIM PIN is digits only; anything else would change the command line
// that carries it.
bool pin_text_ok(std::string_view pin)
{
    // The loop below would accept an empty text, so it is refused here.
    if (pin.empty())
        return false;
    for (char c : pin)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool qelmar_card()
{
    return (g_uCardKind & ATS_KIND_QELMAR) != 0;
}

}  // namespace

int parse_pin_ex(ats_rsp_body *rsp, ats_pin_status *status, int mode)
{
    if (rsp == nullptr || status == nullptr)
        return -1;
    rsp->text[sizeof rsp->text - 1] = '\0';
    const int32_t code = rsp->status;
    // Both error kinds carry a text that Error_str_to_id turns into the id kept in result.
    const bool refused = code == ATS_RSP_CME_ERROR || code == ATS_RSP_CMS_ERROR;
    switch (static_cast<tessard::PinParseMode>(mode)) {
    // Other codes also return 0 and leave result as the caller set it, so the caller has to start
    // from a value other than pin_result_ok.
    case tessard::PinParseMode::entry:
        if (code == ATS_RSP_OK)
            status->result = tessard::pin_result_ok;
        else if (refused)
            status->result = Error_str_to_id(rsp->text);
        return 0;
    case tessard::PinParseMode::query:
        if (code == ATS_RSP_OK) {
            at_cmd_node *head = nullptr;
            at_cmd_parse(&head, "^CPIN", rsp->text, 2, 0);
            // The parser's return value is not used; an empty list is what marks the answer as
            // undecodable.
            if (head == nullptr)
                return -1;
            status->result = tessard::pin_result_ok;
            for (const at_cmd_node *n = head; n != nullptr; n = n->next) {
                if (n->name != nullptr && n->value != nullptr)
                    tessard::pin_status_set_field(*status, n->name, n->value);
            }
            free_at_cmd(head);
            return 0;
        }
        // A refused query still counts as decoded, so callers must look at result and not only at
        // the return value.
        if (refused) {
            status->result = Error_str_to_id(rsp->text);
            return 0;
        }
        return -1;
    }
    return -1;
}

// The return value 0 covers both a failed query and a card that needs no PIN; only *answered tells
// them apart. It is never set to 0 here, so the caller initialises it.
int sim_card_need_validate(int *answered)
{
    // The limit applies to Qelmar cards only; the other branch just requires more than 0 attempts.
    const int32_t limit = tessard::auto_validate_limit(nvram_get("auto_validate_times"));
    ats_rsp_body rsp;
    if (qelmar_card()) {
        bool got = false;
        for (int i = 0; i < pin_query_tries && !got; ++i) {
            got = ats_common_set_at_cmd("AT^CPIN?", "^CPIN:", &rsp) == 0;
            // The wait follows the last failed try too, so three failures cost three waits before
            // the function gives up.
            if (!got)
                __msleep(1000);
        }
        if (!got)
            return 0;
        ats_pin_status status{};
        if (parse_pin_ex(&rsp, &status, 0) != 0)
            return 0;
        if (answered != nullptr)
            *answered = 1;
        return tessard::qelmar_pin_wanted(status, limit) ? 1 : 0;
    }

    if (ats_common_set_at_cmd("AT+CPIN?", "CPIN:", &rsp) != 0)
        return 0;
    if (answered != nullptr)
        *answered = 1;
    // This text has to be checked before the next command, which reuses rsp for its own answer.
    if (!gw::contains(answer_text(rsp), "SIM PIN"))
        return 0;
    const bool pnnm = gZteDataCardModel == static_cast<int>(tessard::ZteModel::hspa);
    if (ats_common_set_at_cmd(pnnm ? "AT+PNNM?" : "AT+ZPINPUK=?", pnnm ? "+PNNM" : "+ZPINPUK",
                              &rsp) != 0)
        return 0;
    return tessard::attempts_left_in_answer(answer_text(rsp)) ? 1 : 0;
}

int ats_enter_pin(const char *pin)
{
    // The card's state is checked before the PIN, so a card that asks for nothing gives 0 even
    // when pin is null.
    int answered = 0;
    if (sim_card_need_validate(&answered) == 0)
        return 0;
    if (pin == nullptr || !pin_text_ok(pin))
        return -1;
    // The command name, the equals sign and two quotes take 10 characters and the terminator one,
    // which leaves 9 for digits.
    char cmd[20];
    const bool qelmar = qelmar_card();
    std::snprintf(cmd, sizeof cmd, qelmar ? "AT^CPIN=\"%s\"" : "AT+CPIN=\"%s\"", pin);
    ats_rsp_body rsp;
    if (ats_common_set_at_cmd(cmd, qelmar ? "^CPIN" : "+CPIN", &rsp) != 0)
        return -1;
    // Zeroed on purpose: 0 differs from pin_result_ok (-2), so an answer that sets no result is
    // reported as a failure.
    ats_pin_status status{};
    if (parse_pin_ex(&rsp, &status, 1) != 0)
        return -1;
    return status.result == tessard::pin_result_ok ? 0 : -1;
}

int ats_auto_enter_pin(const char *ident_answer)
{
    bhal_pin_info record{};
    if (BSP_BHAL_GetPinInfo(&record) != 0)
        return -1;
    std::string_view identity = tessard::c_text(record.card_id, sizeof record.card_id);
    switch (tessard::auto_pin_step(identity, record.enable, ident_answer ? ident_answer : "")) {
    case tessard::AutoPinStep::fail:
        return -1;
    case tessard::AutoPinStep::nothing:
        return 0;
    case tessard::AutoPinStep::enter:
        break;
    }
    __msleep(3000);
    // One byte longer than the record's field, so a stored PIN that fills the field completely
    // still ends in a zero.
    char pin[sizeof record.pin + 1] = {};
    std::string_view stored = tessard::c_text(record.pin, sizeof record.pin);
    std::memcpy(pin, stored.data(), stored.size());
    if (ats_enter_pin(pin) == 0)
        return 0;
    // Every -1 from ats_enter_pin leads here, a failed command as well as a refused PIN. With
    // enable at 0, auto_pin_step stops at its second test, so the same PIN does not use up further
    // attempts. A return of 0 then means that the record was written, not that the PIN was
    // accepted.
    record.enable = 0;
    return BSP_BHAL_SetPinInfo(&record) == 0 ? 0 : -1;
}
