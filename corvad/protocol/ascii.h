// ASCII-mode transfer conversion: LF to CR LF on the way out, text clean-up on the way in.
#pragma once

#include <cstddef>

namespace corvad {

// Writes the `n` bytes of `in` to `out` with every LF sent as CR LF and
// returns the length written (at most 2n).  Every other byte, zero bytes
// included, passes unchanged.  `out` may be the start of the buffer whose
// upper part holds the input, as long as `in` >= `out` + n: the output never
// overtakes the input still to be read.
size_t ascii_to_net(const char *in, size_t n, char *out);

// Turns a received block into stored text in place and returns its new
// length: the block ends at its first zero byte, and every CR is removed (not
// only one before an LF).  Each block stands alone, so nothing carries over
// from one block to the next.
size_t ascii_from_net(char *buf, size_t n);

}  // namespace corvad
