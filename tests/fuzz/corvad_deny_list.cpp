// The deny list of PATH_FTPUSERS, and the name and id look-ups in account
// files that SITE CHOWN and listings use.
//
// Input: the user name, LF, then the file's bytes.
#include <cstdio>
#include <string>

#include "corvad/protocol/accounts.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const std::string_view name = fuzz::take_line(rest);
    const std::string path = fuzz::scratch_file("ftpusers", rest);
    (void)check_ftpusers(path.c_str(), name);
    FILE *file = fopen(path.c_str(), "re");
    if (!file)
        abort();
    const long long id = mygetpwnam(name, file);
    rewind(file);
    (void)mygetpwuid(id, file);
    rewind(file);
    (void)mygetpwuid(static_cast<long long>(name.size()), file);
    fclose(file);
    return 0;
}
