// Null-safe text helpers: bounded append, compare and copy.
#include "tessard/platform/vgputil.h"

#include <cstring>

extern "C" char *VGP_UTIL_StrCat(char *dst, size_t size, const char *src)
{
    if (dst == nullptr || src == nullptr || size == 0)
        return dst;
    std::size_t used = strnlen(dst, size);
    if (used == size)
        return dst;  // no terminator within the capacity: nothing can be added
    std::size_t room = size - used - 1;
    std::size_t add = strnlen(src, room);
    std::memcpy(dst + used, src, add);
    dst[used + add] = '\0';
    return dst;
}

extern "C" int safe_strcmp(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return -1;
    return std::strcmp(a, b);
}

extern "C" char *safe_strcpy(char *dst, const char *src)
{
    if (dst != nullptr && src != nullptr)
        std::strcpy(dst, src);
    return dst;
}
