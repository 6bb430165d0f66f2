// Directory listings: the long listing line, the listing of a directory or
// pattern, and the groups whose files are not listed.
#pragma once

#include <glob.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "corvad/base/limits.h"

// Group ids whose files are left out of listings (HIDE_GROUP); built once per
// process by hidegroups_init and never changed afterwards.
extern std::vector<gid_t> hidegroups;

// Writes the long listing line of `path` (the object itself, not a link's
// target) to `out`, or an error line.  `now` decides between the two date
// forms.
void corvad_stat(const std::string &path, FILE *out, time_t now = time(nullptr));

// Writes the listing of the directory or pattern `path` to `out`: long lines
// or bare names, with the names beginning with '.' when `show_hidden` is set.
// Unreadable files are left out unless SHOW_NONREADABLE_FILES is "yes".
// `sent` is the pattern as the client wrote it: the bare names of a pattern
// listing then carry the directory part the client's pattern produced
// (nlst_name).
void dirlist(const std::string &path, FILE *out, bool long_format, bool show_hidden,
             std::string_view sent = {});

// The name that a bare-name listing of the pattern `sent` shows for its
// match `match` (a mapped, absolute path) in the session directory `cwd`:
// the client's directory part followed by the match's last component, so
// that the client can fetch it by that name ("pub/*.txt" gives
// "pub/four.txt").  When the client's directory part holds a wildcard, the
// match relative to `cwd`, or the whole match when it lies outside.
std::string nlst_name(std::string_view sent, std::string_view match, std::string_view cwd);

// Expands `pattern` with glob(3) and `flags` into `matches`, reading at most
// `budget` directory entries and opened directories.  Within the budget the
// result is exactly glob's; past it no more directories are opened or read,
// and `matches` holds what had matched by then, sorted as glob sorts.
// Returns whether the expansion was cut.
bool listing_glob(const char *pattern, int flags, glob_t *matches,
                  std::size_t budget = GLOB_BUDGET);

// Whether the session user can open `path` for reading (files and
// directories alike).  Non-blocking, so that a FIFO does not stop the caller.
bool can_open_for_reading(const char *path);

// Whether the session's effective ids may read `path` (files and
// directories alike), decided by the permissions alone: nothing is opened,
// so a listing has no side effect on device nodes or FIFOs.
bool session_may_read(const char *path);

// Writes one entry unless its group is hidden; a bare-name entry shows
// `shown`, or the last component of `path` when `shown` is empty.
void dirlist_entry(const std::string &path, FILE *out, bool long_format, std::string_view shown = {});

// Builds `hidegroups` from HIDE_GROUP (group names or non-zero numbers,
// separated by commas); group 0 is never hidden.
void hidegroups_init();
