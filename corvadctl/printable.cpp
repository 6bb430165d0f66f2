// Text from files and servers made safe for the administrator's terminal.
#include "corvadctl/printable.h"

namespace corvadctl {

std::string printable(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

}  // namespace corvadctl
