// SIM PIN: the PIN status parser, the rules for entering the stored PIN, and the automatic entry.
#include "tessard/state/pin.h"

#include "tessard/state/text_scan.h"

#include <cstdlib>
#include <cstring>

namespace tessard {
namespace {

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
    size_t comma = answer.find(',', colon + 2);
    if (comma == std::string_view::npos)
        return false;
    return leading_int(answer.substr(colon + 2, comma - colon - 2)) > 0;
}

AutoPinStep auto_pin_step(std::string_view identity, uint8_t enable, std::string_view ident_answer)
{
    if (identity.empty())
        return AutoPinStep::fail;
    if (enable != 1)
        return AutoPinStep::nothing;
    if (contains(ident_answer, "ERROR"))
        return AutoPinStep::nothing;
    if (!contains(ident_answer, identity))
        return AutoPinStep::fail;
    return AutoPinStep::enter;
}

}  // namespace tessard
