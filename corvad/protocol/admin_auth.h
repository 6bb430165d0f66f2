// ADMIN_LOGIN's argument: the two password words, and their wiping.
#pragma once

#include <string>
#include <string_view>

#include "corvad/base/limits.h"

// Splits ADMIN_LOGIN's argument into the administrative password and root's
// system password: the first two blank-separated words.  False when there
// are fewer than two, or when either is longer than ADMIN_PASSWORD_MAX (such
// a word is refused rather than cut, so a cut-off tail never becomes the
// next password).  Words after the second are ignored.
bool admin_split_passwords(std::string_view arg, std::string *admin_password,
                           std::string *root_password);

// Overwrites a password held in a string before it is dropped.
void admin_wipe(std::string *secret);
