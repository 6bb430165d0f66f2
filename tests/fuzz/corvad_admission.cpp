// The admission file /var/AclServices.conf, for LAN and WAN clients.
//
// Input: the file's bytes.
#include "corvad/server/acl.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzz::scratch_file("AclServices.conf", fuzz::text(data, size));
    for (bool lan : {true, false}) {
        const int admit = acl_admits(path.c_str(), lan);
        if (admit != 0 && admit != 1)
            abort();
    }
    return 0;
}
