// The platform's message-library start-up; our stand-in has nothing to prepare.
#include "tessard/platform/vgputil.h"

extern "C" int VGP_MSG_Init(int flags)
{
    (void)flags;
    return 0;
}
