// Follows the status log for ADMIN_LOG: each new complete entry is handed on once.
#pragma once

#include <sys/types.h>

#include <string>

#include "corvad/base/limits.h"

// Remembers how far the administrator has seen the status log.  The log is
// shared by every session and any of them may empty it when it grows too
// large; the follower notices that (the file got shorter than what was seen,
// or the byte before the remembered offset is no longer the end of a line)
// and starts again from the beginning of the file.  It works on whatever
// descriptor it is given, so the caller may hand it a reopened stream of the
// same file.  Reads use pread and never move the descriptor's own offset.
class status_log_follower {
public:
    // Cap on the text handed out per call, so that a flood of entries never
    // starves the administrator's own commands.
    static constexpr size_t max_chunk = 64 * 1024;
    // An entry longer than this without a line feed is handed on as it is.
    static constexpr size_t max_line = ADMIN_LOG_LINE_MAX;

    // Skips what the file holds now: only entries written from now on are
    // handed out.  A last line still being written counts as new.
    // Returns 0, or -1 when the file cannot be examined.
    int start_at_end(int fd);

    // The complete lines appended since the last call, unchanged (LF ends
    // included); "" when there is nothing new or the file cannot be read.
    std::string next(int fd);

    off_t offset() const { return offset_; }

private:
    bool seen_part_still_there(int fd, off_t size) const;

    off_t offset_ = 0;
    // Set while offset_ lies inside an overlong line that was handed on in
    // pieces, where the byte before it is no line feed.
    bool mid_line_ = false;
};
