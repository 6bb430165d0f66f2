// The administrative console's line rules and ADMIN_KICK's process id.
//
// Input: a raw control line.
#include <string>

#include "corvad/protocol/admin_parse.h"
#include "fuzz_support.h"

// Aborts when a cleaned line still holds a control byte below 0x20, or when a process id below 1
// is accepted from a command's argument or the raw input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view raw = fuzz::text(data, size);
    const std::string line = admin_clean_line(raw);
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            abort();
    for (const char *name : {"ADMIN_KICK", "ADMIN_WHO", "ADMIN_LOG", "ADMIN_QUIT", "ADMIN_HELP", ""}) {
        std::string_view arg;
        if (admin_line_names(line, name, &arg)) {
            int32_t pid = 0;
            if (admin_parse_pid(arg, &pid) && pid < 1)
                abort();
        }
    }
    int32_t pid = 0;
    if (admin_parse_pid(raw, &pid) && pid < 1)
        abort();
    return 0;
}
