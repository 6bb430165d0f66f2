// Small text helpers of the parser library: blank removal and the version text.
#include "tessard/platform/atshared.h"

extern "C" char *split_space(char *text, int ch)
{
    if (text == nullptr)
        return nullptr;
    char *out = text;
    for (const char *in = text; *in != '\0'; ++in)
        if (*in != static_cast<char>(ch))
            *out++ = *in;
    *out = '\0';
    return text;
}

extern "C" const char *VGP_ATSHARED_GetVersion(void)
{
    return "ATSHARED stand-in V1.00";
}
