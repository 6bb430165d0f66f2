// Collects the options and values that follow one sub-command on the command line.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace linectl {

inline constexpr std::size_t max_options = 24;
inline constexpr std::size_t max_values = 24;

// One option as given, with the values that followed it.
struct option_record {
    std::string_view text;
    std::array<std::string_view, max_values> values{};
    std::size_t value_count = 0;
};

struct parsed_options {
    std::array<option_record, max_options> records{};
    std::size_t count = 0;
};

struct parse_result {
    int status;            // 0, or the exit status 103 or 105
    std::size_t consumed;  // arguments taken as options or values
};

// Tells whether an argument names a sub-command, where parsing stops.
using command_test = bool (*)(std::string_view word);

// Reads `args` (the words after a sub-command) into `out`: a word of
// `accepted` starts a new option, a sub-command name ends the parse without
// being consumed, anything else is a value of the current option.  The
// refusals print their message on standard output.
parse_result parse_args(std::span<const std::string_view> accepted,
                        std::span<const char *const> args, command_test is_command,
                        parsed_options &out);

}  // namespace linectl
