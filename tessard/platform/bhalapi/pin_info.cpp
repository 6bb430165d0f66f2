// The board's stored PIN record: 72 raw bytes in /var/pininfo.
#include "tessard/platform/bhalapi.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/fd_io.h"
#include "common/gateway_root.h"
#include "common/unique_fd.h"

static_assert(sizeof(bhal_pin_info) == BHAL_PIN_INFO_SIZE);
static_assert(offsetof(bhal_pin_info, pin) == 24);
static_assert(offsetof(bhal_pin_info, card_id) == 36);
static_assert(offsetof(bhal_pin_info, enable) == 68);

extern "C" int BSP_BHAL_GetPinInfo(bhal_pin_info *info)
{
    if (info == nullptr)
        return -1;
    std::memset(info, 0, sizeof *info);
    const gw::unique_fd fd(open(gw::root_path("/var/pininfo").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return errno == ENOENT ? 0 : -1;
    // One byte more than a record: a longer file is no record.
    unsigned char buf[BHAL_PIN_INFO_SIZE + 1];
    const gw::read_result got = gw::read_all(fd.get(), buf, sizeof buf);
    if (got.end != gw::read_end::eof || got.count != BHAL_PIN_INFO_SIZE)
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
    gw::unique_fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid())
        return -1;
    bool ok = gw::write_all(fd.get(), info, sizeof *info) && fsync(fd.get()) == 0;
    ok = fd.close() == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}
