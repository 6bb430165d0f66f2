// Text from files and servers made safe for the administrator's terminal.
#include "corvadctl/printable.h"

#include "corvad/base/text.h"

namespace corvadctl {

std::string printable(std::string_view text)
{
    return mask_control_bytes(text);
}

}  // namespace corvadctl
