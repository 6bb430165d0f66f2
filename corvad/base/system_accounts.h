// Look-ups in the system's account databases: users, groups, shadow password
// hashes, and the supplementary groups of a login.
//
// The gateway's static build reads /etc/passwd, /etc/group and /etc/shadow
// itself: the C library's name-service look-ups would load that library's
// modules at run time, which a static program cannot rely on.  Other builds
// ask the C library, with the same results for accounts kept in those files.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "corvad/base/account_record.h"

std::optional<account_record> user_by_name(const char *name);
std::optional<account_record> user_by_id(uid_t uid);
std::optional<group_record> group_by_name(const char *name);
std::optional<group_record> group_by_id(gid_t gid);
// The password hash of the shadow entry of `name`.
std::optional<std::string> shadow_hash(const char *name);
// Sets the supplementary groups: `gid` and every group that lists `name` as
// a member.  0 on success, -1 with errno set.
int init_login_groups(const char *name, gid_t gid);

// The file readers of the static build, on any file: the first entry that
// matches counts, and comment and malformed lines are skipped.
std::optional<account_record> passwd_file_by_name(const char *path, const char *name);
std::optional<account_record> passwd_file_by_id(const char *path, uid_t uid);
std::optional<group_record> group_file_by_name(const char *path, const char *name);
std::optional<group_record> group_file_by_id(const char *path, gid_t gid);
std::optional<std::string> shadow_file_hash(const char *path, const char *name);
// The groups that init_login_groups sets from the group file at `path`:
// `gid` first, then each listing group once, in file order.
std::vector<gid_t> group_file_login_groups(const char *path, const char *name, gid_t gid);
