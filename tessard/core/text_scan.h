// Small scanners over card answers: bounded decimal numbers, searches, cuts.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessard {

// The decimal number at the start of `text` the way atoi reads it (leading
// blanks and tabs skipped, an optional sign, digits up to the first other
// character), 0 when there is none.  The magnitude is capped at 10^7 so that
// the callers' arithmetic cannot overflow on a hostile answer.
int32_t leading_int(std::string_view text);

// `text` cut at its first NUL byte (fixed-size record fields).
std::string_view c_text(const char *field, size_t size);

}  // namespace tessard
