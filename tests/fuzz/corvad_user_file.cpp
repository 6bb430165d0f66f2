// The user file of FILE_AUTH logins: groups of four tokens.
//
// Input: the user name, LF, the password, LF, then the file's bytes.
#include <string>

#include "corvad/protocol/accounts.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const std::string_view name = fuzz::take_line(rest);
    const std::string_view password = fuzz::take_line(rest);
    const std::string path = fuzz::scratch_file("users", rest);
    if (std::optional<std::string> home = check_file_auth(path.c_str(), name, password))
        (void)home->size();
    return 0;
}
