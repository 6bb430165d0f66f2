// corvadctl passwd and hash: password hashes for the user file and ADMIN_PASS.
#pragma once

#include <string>

namespace corvadctl {

// Adds or replaces the line of `user` in the user file `path` with a hash of
// a password typed twice at the terminal, keeping the other lines and the
// file's owner and mode (0600 for a new file).  Returns the exit status.
int user_passwd(const std::string &path, const std::string &user, const std::string &home);

// A hash of a password typed twice at the terminal (SHA-512 crypt with a
// new random salt); false with `error` set when the two differ, the
// password is empty or the system has no crypt; `for_admin_login` also
// refuses what ADMIN_LOGIN cannot carry (blanks, over 30 characters).
bool typed_hash(std::string &hashed, std::string &error, bool for_admin_login);
// Prints such a hash, for ADMIN_PASS.  Returns the exit status.
int print_hash();

}  // namespace corvadctl
