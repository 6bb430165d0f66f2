// Listings: the pattern expansion within its budget and the listing lines,
// over the fixed tree.
//
// Input: the first byte chooses long lines (bit 0) and hidden names (bit 1);
// the rest is the pattern, relative to the tree.
#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvad/protocol/listing.h"
#include "corvad/protocol/paths.h"
#include "fuzz_support.h"
#include "fuzz_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const uint8_t mode = fuzz::take_byte(rest);
    // The pattern stays inside the tree, as a session's root keeps it.
    if (rest.find('\0') != std::string_view::npos || rest.starts_with('/') ||
        rest.find("..") != std::string_view::npos)
        return -1;
    const std::string pattern(rest);
    if (chdir(fuzz::tree().c_str()) != 0)
        abort();
    corvad_cwd_init();

    glob_t matches{};
    const bool cut = listing_glob(pattern.c_str(), 0, &matches, 200);
    if (!cut && matches.gl_pathc > 200)
        abort();
    globfree(&matches);

    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    if (!out)
        abort();
    dirlist(pattern, out, mode & 1, mode & 2);
    corvad_stat(pattern, out, 0);
    fclose(out);
    free(buf);
    return 0;
}
