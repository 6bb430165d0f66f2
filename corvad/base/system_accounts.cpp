// Look-ups in the system's account databases, from the C library or, in the
// static build, from the files themselves.
#include "corvad/base/system_accounts.h"

#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Turns a null field into "", since neither a string built from a null pointer nor a strcmp on one
// is defined.
const char *text(const char *s)
{
    return s ? s : "";
}

// The values are matched by position, so their order here has to follow the field order of
// account_record.
account_record copy(const passwd &pw)
{
    return account_record{text(pw.pw_name), text(pw.pw_passwd), pw.pw_uid, pw.pw_gid,
                          text(pw.pw_gecos), text(pw.pw_dir),    text(pw.pw_shell)};
}

group_record copy(const group &gr)
{
    group_record out{text(gr.gr_name), text(gr.gr_passwd), gr.gr_gid, {}};
    // The member list ends at a null pointer; the test of m itself covers an entry that has no
    // list at all.
    for (char **m = gr.gr_mem; m && *m; ++m)
        out.members.emplace_back(*m);
    return out;
}

// Looks at the member list only. A user whose primary group this is need not be listed there, so
// group_file_login_groups puts the primary gid in by itself.
bool is_member(const group &gr, const char *name)
{
    for (char **m = gr.gr_mem; m && *m; ++m)
        if (strcmp(*m, name) == 0)
            return true;
    return false;
}

// Walks the entries of the file at `path` with `next` (fgetpwent and its
// kind skip comment and malformed lines) until `visit` returns true.
template <class Entry, class Visit>
void walk(const char *path, Entry *(*next)(FILE *), Visit visit)
{
    FILE *file = fopen(path, "re");
    // A file that cannot be opened reads like an empty one: the look-ups then find nothing, and
    // the caller gets no error to tell the two apart.
    if (file == nullptr)
        return;
    // The reader reuses one static entry, so `visit` must copy what it wants to keep before it
    // returns; the next call overwrites it.
    while (const Entry *entry = next(file))
        if (visit(*entry))
            break;
    fclose(file);
}

// The first matching entry wins, and the walk stops there. The type of the entry picks the
// overload of copy that builds the record.
template <class Entry, class Record, class Match>
std::optional<Record> find(const char *path, Entry *(*next)(FILE *), Match match)
{
    std::optional<Record> found;
    walk(path, next, [&](const Entry &entry) {
        if (!match(entry))
            return false;
        found = copy(entry);
        return true;
    });
    return found;
}

}  // namespace

std::optional<account_record> passwd_file_by_name(const char *path, const char *name)
{
    return find<passwd, account_record>(path, fgetpwent, [name](const passwd &pw) {
        return pw.pw_name && strcmp(pw.pw_name, name) == 0;
    });
}

std::optional<account_record> passwd_file_by_id(const char *path, uid_t uid)
{
    // When several accounts share a uid, the one that stands first in the file is returned.
    return find<passwd, account_record>(path, fgetpwent, [uid](const passwd &pw) { return pw.pw_uid == uid; });
}

std::optional<group_record> group_file_by_name(const char *path, const char *name)
{
    return find<group, group_record>(path, fgetgrent, [name](const group &gr) {
        return gr.gr_name && strcmp(gr.gr_name, name) == 0;
    });
}

std::optional<group_record> group_file_by_id(const char *path, gid_t gid)
{
    return find<group, group_record>(path, fgetgrent, [gid](const group &gr) { return gr.gr_gid == gid; });
}

// The first entry with this name decides, even if it has no password field. An empty field gives
// an empty string, which is not the same result as nullopt.
std::optional<std::string> shadow_file_hash(const char *path, const char *name)
{
    std::optional<std::string> hash;
    walk(path, fgetspent, [&](const spwd &sp) {
        if (!sp.sp_namp || strcmp(sp.sp_namp, name) != 0)
            return false;
        if (sp.sp_pwdp)
            hash = sp.sp_pwdp;
        return true;
    });
    return hash;
}

std::vector<gid_t> group_file_login_groups(const char *path, const char *name, gid_t gid)
{
    std::vector<gid_t> groups{gid};
    // The visitor returns false throughout so that the whole file is read. With gid 100 and a user
    // listed in groups 20, 100 and 20 again, the result is {100, 20}.
    walk(path, fgetgrent, [&](const group &gr) {
        if (is_member(gr, name) && std::find(groups.begin(), groups.end(), gr.gr_gid) == groups.end())
            groups.push_back(gr.gr_gid);
        return false;
    });
    return groups;
}

#ifdef CORVAD_FILE_ACCOUNTS

namespace {
// These paths are opened anew at each look-up, so after a change of root they name files below the
// new root.
constexpr const char *PASSWD_FILE = "/etc/passwd";
constexpr const char *GROUP_FILE = "/etc/group";
constexpr const char *SHADOW_FILE = "/etc/shadow";
}  // namespace

std::optional<account_record> user_by_name(const char *name)
{
    return passwd_file_by_name(PASSWD_FILE, name);
}

std::optional<account_record> user_by_id(uid_t uid)
{
    return passwd_file_by_id(PASSWD_FILE, uid);
}

std::optional<group_record> group_by_name(const char *name)
{
    return group_file_by_name(GROUP_FILE, name);
}

std::optional<group_record> group_by_id(gid_t gid)
{
    return group_file_by_id(GROUP_FILE, gid);
}

std::optional<std::string> shadow_hash(const char *name)
{
    return shadow_file_hash(SHADOW_FILE, name);
}

int init_login_groups(const char *name, gid_t gid)
{
    std::vector<gid_t> groups = group_file_login_groups(GROUP_FILE, name, gid);
    // Like initgroups, a list longer than the system takes is cut.
    const long most = sysconf(_SC_NGROUPS_MAX);
    // sysconf gives -1 when it has no limit to report, and the list then stays whole. The primary
    // gid stands first and survives the cut: with a limit of 3, {100, 20, 30, 40} becomes {100,
    // 20, 30}.
    if (most > 0 && groups.size() > static_cast<size_t>(most))
        groups.resize(static_cast<size_t>(most));
    // Replaces the whole supplementary list of the process, which needs privilege, so it has to
    // come before root is given up. Returns 0, or -1 with errno set.
    return setgroups(groups.size(), groups.data());
}

#else

std::optional<account_record> user_by_name(const char *name)
{
    // getpwnam returns null for an unknown name and for a failed look-up alike; both become
    // nullopt here.
    const passwd *pw = getpwnam(name);
    return pw ? std::optional(copy(*pw)) : std::nullopt;
}

std::optional<account_record> user_by_id(uid_t uid)
{
    const passwd *pw = getpwuid(uid);
    return pw ? std::optional(copy(*pw)) : std::nullopt;
}

std::optional<group_record> group_by_name(const char *name)
{
    const group *gr = getgrnam(name);
    return gr ? std::optional(copy(*gr)) : std::nullopt;
}

std::optional<group_record> group_by_id(gid_t gid)
{
    const group *gr = getgrgid(gid);
    return gr ? std::optional(copy(*gr)) : std::nullopt;
}

std::optional<std::string> shadow_hash(const char *name)
{
    const spwd *sp = getspnam(name);
    // getspnam also returns null when the process may not read the shadow database, so nullopt
    // does not prove that the account is missing.
    if (sp == nullptr || sp->sp_pwdp == nullptr)
        return std::nullopt;
    return std::string(sp->sp_pwdp);
}

int init_login_groups(const char *name, gid_t gid)
{
    return initgroups(name, gid);
}

#endif
