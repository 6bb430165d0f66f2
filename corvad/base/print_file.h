// Message files (MOTD_GLOBAL, MOTD_USER) sent as the lines of a reply.
#pragma once

#include <cstddef>

#include "corvad/base/limits.h"

// Sends each line of the file at `path` as "%i-%s" with `code`, up to
// MESSAGE_FILE_MAX bytes of the file; nothing when the path is empty or names
// no plain file that can be opened.
void print_file(int code, const char *path);
