// Millisecond sleep that lasts its whole time: signal handlers run meanwhile,
// and the sleep then goes on, so the daemon's one-second tick does not shorten
// the waits of the card search.
#include "tessard/platform/vgputil.h"

#include <cerrno>
#include <ctime>

extern "C" void __msleep(unsigned int milliseconds)
{
    struct timespec left;
    left.tv_sec = static_cast<time_t>(milliseconds / 1000);
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}
