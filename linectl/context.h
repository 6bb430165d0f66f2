// What one run of linectl carries from one sub-command to the next.
#pragma once

#include "linectl/driver.h"

#include <array>

namespace linectl {

struct context {
    driver &out;
    // The modulation standards that "begin --modulation" selects, 0 or 1 each,
    // in the order the driver's "wan ghs" command takes them: d, t, l, 2, p.
    std::array<int, 5> modulation{};
    bool delt_mode = false;  // results come from the line-diagnostics file
};

}  // namespace linectl
