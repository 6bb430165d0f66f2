// The identification answers: the model of ATI and AT+CGMM, the identity
// numbers, and the signal level of "^RSSI" reports.
//
// Input: the answer.
#include <cstdlib>

#include "tessard/state/card_ident.h"
#include "tessard/state/signal_level.h"
#include "fuzz_support.h"

namespace {

bool has_control(std::string_view s)
{
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
    // count as control characters.
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view a = fuzz::text(data, size);
    // Finding no model is acceptable; only a model that was found is held to 127 characters.
    if (auto model = tessard::model_from_ati(a); model && model->size() > 127)
        abort();
    for (auto id : {tessard::imei_identity(a), tessard::serial_identity(a, "DSN:"),
                    tessard::serial_identity(a, "GSN:")}) {
        if (id && (id->size() > tessard::identity_max || has_control(*id)))
            abort();
    }
    const int zte = static_cast<int>(tessard::zte_model_from_cgmm(a));
    if (zte < -1 || zte > 2)
        abort();
    // Derived from the input's length, so a replayed input gets the same value, negative for short
    // ones: 0 bytes give -50, 8 bytes give 6.
    int32_t last = static_cast<int32_t>(size) * 7 - 50;
    for (uint32_t mode : {0u, 3u, 5u, 15u}) {
        const int level = tessard::signal_level_for(a, mode, last);
        if (level < 0 || level > 5)
            abort();
    }
    return 0;
}
