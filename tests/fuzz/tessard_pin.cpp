// The PIN answers: parse_pin_ex on query and entry answers, and the rules of
// the automatic entry that read card answers.
//
// Input: the response status byte, the mode byte, the board record's
// identity (LF), then the response text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessard/core/at_records.h"
#include "tessard/state/pin.h"
#include "fuzz_support.h"

namespace {

void check_field(const char *field, size_t size)
{
    if (!memchr(field, '\0', size))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const int32_t status = fuzz::take_byte(rest) % 10;
    const int mode = fuzz::take_byte(rest) % 3;
    const std::string_view identity = fuzz::take_line(rest);
    const std::string_view answer = rest.substr(0, ATS_RSP_TEXT_MAX);

    ats_rsp_body rsp{};
    rsp.status = status;
    if (!answer.empty())
        memcpy(rsp.text, answer.data(), answer.size());
    ats_pin_status st{};
    const int rc = parse_pin_ex(&rsp, &st, mode);
    if (rc != 0 && rc != -1)
        abort();
    check_field(st.code, sizeof st.code);
    check_field(st.times, sizeof st.times);
    check_field(st.puk_times, sizeof st.puk_times);
    check_field(st.pin_times, sizeof st.pin_times);
    check_field(st.puk2_times, sizeof st.puk2_times);
    check_field(st.pin2_times, sizeof st.pin2_times);
    const std::string nvram(identity);
    (void)tessard::qelmar_pin_wanted(st, tessard::auto_validate_limit(nvram.c_str()));
    (void)tessard::attempts_left_in_answer(answer);
    const auto step = tessard::auto_pin_step(identity, static_cast<uint8_t>(status & 1), answer);
    if (step != tessard::AutoPinStep::fail && step != tessard::AutoPinStep::nothing &&
        step != tessard::AutoPinStep::enter)
        abort();
    return 0;
}
