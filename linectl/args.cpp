// The argument parser: options and values of one sub-command, with their caps.
#include "linectl/args.h"

#include <algorithm>
#include <cstdio>

namespace linectl {

parse_result parse_args(std::span<const std::string_view> accepted,
                        std::span<const char *const> args, command_test is_command,
                        parsed_options &out)
{
    out.count = 0;
    std::size_t consumed = 0;
    for (const char *arg : args) {
        const std::string_view word = arg;
        if (std::find(accepted.begin(), accepted.end(), word) != accepted.end()) {
            if (out.count == max_options) {
                std::puts("Too many options.");
                return {105, consumed};
            }
            out.records[out.count++] = option_record{word, {}, 0};
        } else if (is_command(word)) {
            break;
        } else {
            // The message for a value before any option is the tool's own,
            // odd as it reads; callers match it.
            if (out.count == 0) {
                std::puts("Too many options");
                return {105, consumed};
            }
            option_record &current = out.records[out.count - 1];
            if (current.value_count == max_values) {
                std::puts("Invalid option");
                return {103, consumed};
            }
            current.values[current.value_count++] = word;
        }
        ++consumed;
    }
    return {0, consumed};
}

}  // namespace linectl
