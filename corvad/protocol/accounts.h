// Look-ups and checks in account files: the name/id files, the user file, the
// deny list and the password hash.  None of them reads session state.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// /etc/passwd and /etc/group, opened at the login of a system account when
// RESOLVE_UIDS is "yes" (before the change of root), else null.
extern FILE *passwdfile;
extern FILE *groupfile;

// The number of the first line of `file` ("name:password:number:...") whose
// name equals `name` exactly; -1 when there is none or `file` is null.
long long mygetpwnam(std::string_view name, FILE *file);

// The name of the first line of `file` whose number equals `id`, or the id in
// decimal when there is none or `file` is null.
std::string mygetpwuid(long long id, FILE *file);

// True when a user-file password token is a hash in the system's format
// ("$id$salt$hash", as in /etc/shadow) rather than a plain password.
bool is_password_hash(std::string_view token);
// Whether `password` is right for a password token: a hash through the
// system's hash function, a plain token by exact comparison.
bool password_token_matches(const std::string &token, std::string_view password);

// The home directory that the user file at `path` gives `user` when
// `password` is right for it (a password token "*" accepts any password).
std::optional<std::string> check_file_auth(const char *path, std::string_view user,
                                           std::string_view password);

// Whether the deny list at `path` names `user` (without regard to case).
bool check_ftpusers(const char *path, std::string_view user);

// Whether `password` hashes to `hash` with the system's password hash.
bool check_crypt_password(const char *password, const char *hash);
