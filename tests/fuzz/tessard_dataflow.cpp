// The "^DSFLOWRPT" report: its fields decoded and the four lines of
// /var/at/datastatics made from them.
//
// Input: the report line.
#include <cstdlib>
#include <string>

#include "tessard/state/data_flow.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view line = fuzz::text(data, size);
    const ats_dataflow_stats stats = tessard::decode_dataflow(line);
    const std::string text = tessard::format_dataflow(stats);
    // Four lines, each ending in a line feed.
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    if (lines != 4 || text.empty() || text.back() != '\n')
        abort();
    (void)tessard::ats_hex_to_u32(line);
    return 0;
}
