// Declaration of the POSIX password hash, with or without <crypt.h>.
#pragma once

#if GW_HAVE_CRYPT
#include <crypt.h>
#else
// No crypt on this target: a stand-in that matches no hash is linked.
extern "C" char *crypt(const char *key, const char *salt);
#endif
