// Message files (MOTD_GLOBAL, MOTD_USER) sent as the lines of a reply.
#pragma once

#include <cstddef>

// A message file is sent up to this many bytes.
inline constexpr size_t MESSAGE_FILE_MAX = 64 * 1024;

// Sends each line of the file at `path` as "%i-%s" with `code`, up to
// MESSAGE_FILE_MAX bytes of the file; nothing when the path is empty or names
// no plain file that can be opened.
void print_file(int code, const char *path);
