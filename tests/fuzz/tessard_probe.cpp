// Card detection: the driver's list of serial ports and vendors, the answer
// to GETPORTMODE made into a port map, and the probe's line matching.
//
// Input: the text (the driver file, or the port's output for the probe).
#include <cstdlib>
#include <string>

#include "tessard/core/at_stream.h"
#include "tessard/core/card_detect.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view a = fuzz::text(data, size);
    const int vendor = tessard::card_vendor_from_list(a, 7);
    if (vendor != 0 && vendor != 1 && vendor != 2 && vendor != 7)
        abort();
    if (tessard::card_kind_from_list(a) & ~0x51)
        abort();
    const std::string map = tessard::port_map_from_answer(a);
    if (map.size() > 127 || (!map.empty() && map.back() != '\n'))
        abort();

    // The probe reads the port's output through its own ring, one chunk a read.
    ats_stream_clear(g_usbTTYX_report_stream);
    std::string result;
    for (size_t at = 0; at < a.size(); at += ATS_CHUNK_MAX) {
        if (!ats_stream_make_room(g_usbTTYX_report_stream))
            break;
        const std::string_view chunk = a.substr(at, ATS_CHUNK_MAX);
        (void)ats_stream_append(g_usbTTYX_report_stream, chunk.data(), chunk.size());
        if (ats_probe_match("GETPORTMODE", &result) == 0)
            break;
    }
    ats_stream_clear(g_usbTTYX_report_stream);
    return 0;
}
