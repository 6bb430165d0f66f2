// Error_str_to_id: the error number of a failed command's response text.
//
// Input: the response text.
#include <cstdlib>
#include <string>

#include "tessard/platform/msgapi.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(fuzz::text(data, size));
    const int id = Error_str_to_id(text.c_str());
    if (id < -1)
        abort();
    return 0;
}
