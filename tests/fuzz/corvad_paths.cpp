// The mapping of client paths onto the session directory, and trim_filename.
//
// Input: the session directory (LF), then the client path.
#include <string>

#include "corvad/protocol/paths.h"
#include "fuzz_support.h"

namespace {

// A mapped path is absolute, holds no "." or ".." component and no empty
// component except a trailing one after the root.
void check_mapped(const std::string &path)
{
    if (path.empty() || path.front() != '/')
        abort();
    size_t start = 1;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string_view piece(path.data() + start, slash - start);
        if (piece == "." || piece == "..")
            abort();
        start = slash + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const std::string_view session = fuzz::take_line(rest);
    cwd_path = corvad_cwd_mappath(std::string("/") + std::string(session));
    check_mapped(cwd_path);
    std::string mapped = corvad_cwd_mappath(rest);
    check_mapped(mapped);
    // Mapping a mapped path again changes nothing.
    if (corvad_cwd_mappath(mapped) != mapped)
        abort();
    trim_filename(mapped);
    std::string raw(rest);
    trim_filename(raw);
    (void)usb_write_allowed(cwd_path, mapped);
    cwd_path.clear();
    return 0;
}
