// Reading the small text files of the utility library (NVRAM store, port map).
#include "tessard/platform/vgputil/text_file.h"

#include <fcntl.h>

#include "common/fd_io.h"
#include "common/unique_fd.h"

namespace vgputil {

bool read_text_file(const std::string &path, std::string &out, std::size_t cap)
{
    out.clear();
    const gw::unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    return gw::read_all(fd.get(), out, cap).end != gw::read_end::failed;
}

}  // namespace vgputil
