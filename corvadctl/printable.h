// Text from files and servers made safe for the administrator's terminal.
#pragma once

#include <string>
#include <string_view>

namespace corvadctl {

// `text` with every control byte (below 0x20, and 0x7f) shown as '?'.
std::string printable(std::string_view text);

}  // namespace corvadctl
