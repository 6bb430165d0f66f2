// The "AT$SYSMODE" answer of Bandluxe cards and its transitions.
//
// Input: a byte with the ready flag before the answer, then the answer.
#include <cstdlib>

#include "tessard/state/status_poll.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    tessard::PollFlags flags{fuzz::take_byte(rest) & 1, 1};
    if (tessard::sysmode_transitions(rest, flags).count > 1)
        abort();
    if (flags.umts_ready != 0 && flags.umts_ready != 1)
        abort();
    return 0;
}
