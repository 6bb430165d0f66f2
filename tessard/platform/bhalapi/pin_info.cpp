// The board's stored PIN record: 72 raw bytes in /var/pininfo.
#include "tessard/platform/bhalapi.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/gateway_root.h"

static_assert(sizeof(bhal_pin_info) == BHAL_PIN_INFO_SIZE);
static_assert(offsetof(bhal_pin_info, pin) == 24);
static_assert(offsetof(bhal_pin_info, card_id) == 36);
static_assert(offsetof(bhal_pin_info, enable) == 68);

extern "C" int BSP_BHAL_GetPinInfo(bhal_pin_info *info)
{
    if (info == nullptr)
        return -1;
    std::memset(info, 0, sizeof *info);
    int fd = open(gw::root_path("/var/pininfo").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    unsigned char buf[BHAL_PIN_INFO_SIZE + 1];
    std::size_t len = 0;
    while (len < sizeof buf) {
        ssize_t n = read(fd, buf + len, sizeof buf - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                len = 0;
            break;
        }
        len += static_cast<std::size_t>(n);
    }
    close(fd);
    if (len != BHAL_PIN_INFO_SIZE)
        return -1;
    std::memcpy(info, buf, sizeof *info);
    return 0;
}

extern "C" int BSP_BHAL_SetPinInfo(const bhal_pin_info *info)
{
    if (info == nullptr)
        return -1;
    // Written beside the record and renamed over it, so a reader never sees
    // half a record.
    std::string path = gw::root_path("/var/pininfo");
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const auto *p = reinterpret_cast<const unsigned char *>(info);
    std::size_t left = sizeof *info;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    bool ok = left == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}
