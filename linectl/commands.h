// The sub-command table of linectl.
#pragma once

#include "linectl/args.h"
#include "linectl/context.h"

#include <span>
#include <string_view>

namespace linectl {

// Returns 0, 1 when the command file did not take a line, or 104 for an
// option or value the sub-command does not accept.
using handler = int (*)(context &ctx, std::string_view name, const parsed_options &opts);

struct command_row {
    std::string_view name;
    std::span<const std::string_view> options;  // what the parser takes as options
    handler run;
};

// The row named `name`, or nullptr.
const command_row *find_command(std::string_view name);

bool is_command(std::string_view name);

}  // namespace linectl
