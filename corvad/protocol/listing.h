// Directory listings: the long listing line, the listing of a directory or
// pattern, and the groups whose files are not listed.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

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
void dirlist(const std::string &path, FILE *out, bool long_format, bool show_hidden);

// Whether the session user can open `path` for reading (files and
// directories alike).  Non-blocking, so that a FIFO does not stop the caller.
bool can_open_for_reading(const char *path);

// Writes one entry unless its group is hidden.
void dirlist_entry(const std::string &path, FILE *out, bool long_format);

// Builds `hidegroups` from HIDE_GROUP (group names or non-zero numbers,
// separated by commas); group 0 is never hidden.
void hidegroups_init();
