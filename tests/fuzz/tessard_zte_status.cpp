// The status answers of ZTE cards (AT+SSND?, AT+ZPAS?) and AT$QCPINSTAT?,
// with the transitions that follow them.
//
// Input: a byte with the ready flag before the answer, then the answer.
#include <cstdlib>

#include "tessard/state/status_poll.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const int ready = fuzz::take_byte(rest) & 1;
    for (int form = 0; form < 3; ++form) {
        ats_sysinfo fields{};
        tessard::PollFlags flags{ready, 1};
        if (form == 0)
            (void)tessard::zte_ssnd_fields(rest, fields);
        else if (form == 1)
            (void)tessard::zte_zpas_fields(rest, fields);
        else
            tessard::qcpinstat_fields(rest, fields);
        if (tessard::zte_transitions(fields, flags).count > 2)
            abort();
        ats_event_msg event{};
        tessard::service_event(fields, event);
    }
    return 0;
}
