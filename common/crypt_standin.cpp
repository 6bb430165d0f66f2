// Fail-closed stand-in for crypt on targets whose C library has none: it
// produces no hash, so no password ever matches.  A gateway SDK's libcrypt
// replaces it.
#include <cerrno>

#include "common/crypt_compat.h"

extern "C" char *crypt(const char *, const char *)
{
    errno = ENOSYS;
    return nullptr;
}
