// Printing the chip driver's answer.
#pragma once

#include "linectl/context.h"

namespace linectl {

// Prints the result file through cat: the line-diagnostics file in delt mode
// (deleted afterwards, so a stale answer is never shown twice), else the
// ordinary one.  Failures are not reported.
void print_result(context &ctx);

}  // namespace linectl
