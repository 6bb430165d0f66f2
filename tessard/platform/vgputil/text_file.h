// Reading the small text files of the utility library (NVRAM store, port map).
#pragma once

#include <string>

namespace vgputil {

// The first `cap` bytes of the file at `path`; false when it cannot be read.
bool read_text_file(const std::string &path, std::string &out, std::size_t cap);

}  // namespace vgputil
