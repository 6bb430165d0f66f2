// The command line for the chip driver and how it is handed over.
#pragma once

#include "linectl/context.h"

#include <string>
#include <string_view>

namespace linectl {

// The words after "linectl", each preceded by one blank, capped so that the
// line and its terminator fit the driver's 1024-byte buffer.  Words that do
// not fit are dropped.
class kernel_line {
public:
    static constexpr std::size_t capacity = 1024;

    void add(std::string_view word);
    std::string_view words() const { return words_; }

private:
    std::string words_;
};

// Hands the line to the driver as "linectl" and the words, without a line
// end.  When modulation standards are selected, the driver's shell command
// that sets them runs instead and the selection is cleared.  False when the
// command file did not take the line.
bool send_line(context &ctx, const kernel_line &line);

}  // namespace linectl
