// The session directory and the mapping of client paths onto it, by text alone.
#pragma once

#include <string>
#include <string_view>

// The session directory, an absolute path; empty before the login records it.
extern std::string cwd_path;
// Whether the process's working directory is the session directory: false
// after a change into a directory that exists but cannot be entered.
extern bool cwd_entered;

// Applies one piece of a client path ("." , ".." or a name, possibly empty) to
// the absolute path being built.  ".." never climbs above "/".
void mappath_component(std::string &path, std::string_view piece);

// The absolute path that `client` names, relative to `cwd_path` unless it
// starts with '/'.  Touches no file system and follows no links.  The result
// is empty only when memory runs out (a mapped path always starts with '/'),
// with errno ENOMEM.
std::string corvad_cwd_mappath(std::string_view client);

// Records the process's working directory as the session directory.
void corvad_cwd_init();
// Forgets the session directory.
void corvad_cwd_end();

// Makes `client` the session directory.  0 on success, otherwise an error
// number (also left in errno); `cwd_path` then stays as it was.
int corvad_cwd_chdir(std::string_view client);

// Removes the spaces and TABs at both ends of the last component of `path`.
void trim_filename(std::string &path);

// The USB-storage write rule: whether a write to the mapped `path` is allowed
// for a session whose root is seen from outside as `home`.
bool usb_write_allowed(std::string_view home, std::string_view path);

// The rule for the logged-in user (home directory from `userinfo`).  Callers
// apply it only when -k is given (`iCheckMemCreate`).
bool is_usb_path(std::string_view path);
