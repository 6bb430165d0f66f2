// The "^SYSINFO" status answer: its fields through the platform's line
// parser, the ready and down transitions, and the service-state event.
//
// Input: a byte with the ready flag before the answer, then the answer.
#include <cstdlib>
#include <string>

#include "tessard/platform/atshared.h"
#include "tessard/state/status_poll.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    tessard::PollFlags flags{fuzz::take_byte(rest) & 1, 1};
    const std::string answer(rest.substr(0, ATS_RSP_TEXT_MAX));
    ats_sysinfo fields{};
    at_cmd_node *head = nullptr;
    if (at_cmd_parse(&head, "^SYSINFO", answer.c_str(), 9, 0) == 0) {
        for (const at_cmd_node *n = head; n; n = n->next)
            tessard::sysinfo_set_field(fields, n->name, n->value);
        if (tessard::sysinfo_transitions(fields, flags).count > 2)
            abort();
        if (flags.umts_ready != 0 && flags.umts_ready != 1)
            abort();
    }
    free_at_cmd(head);
    ats_event_msg event{};
    tessard::service_event(fields, event);
    return 0;
}
