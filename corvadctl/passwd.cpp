// corvadctl passwd and hash: password hashes for the user file and ADMIN_PASS.
#include "corvadctl/passwd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/crypt_compat.h"
#include "common/fd_io.h"
#include "common/unique_fd.h"
#include "corvadctl/printable.h"
#include "corvadctl/secrets.h"
#include "corvadctl/user_file.h"

namespace corvadctl {

namespace {

int failed(const std::string &error)
{
    fprintf(stderr, "corvadctl: %s\n", error.c_str());
    return 1;
}

// A SHA-512 crypt setting with 16 random salt characters.
bool new_setting(std::string &setting, std::string &error)
{
    static const char alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char random[16];
    const gw::unique_fd fd(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd.valid() || gw::read_all(fd.get(), random, sizeof random).end != gw::read_end::full) {
        error = std::string("cannot read random bytes for the salt: ") + strerror(errno);
        return false;
    }
    setting = "$6$";
    for (const unsigned char b : random)
        setting += alphabet[b % 64];
    setting += '$';
    return true;
}

// Appends the rest of the file to `text`; more than 16 MiB is no user file
// (EFBIG).
bool read_whole(int fd, std::string &text)
{
    constexpr size_t USER_FILE_MAX = 16 * 1024 * 1024;
    const gw::read_end end = gw::read_all(fd, text, USER_FILE_MAX + 1).end;
    if (end == gw::read_end::full)
        errno = EFBIG;
    return end == gw::read_end::eof;
}

// Writes `text` to a new file beside `path` with `st`'s owner and mode, then
// renames it over `path`, so a reader sees the old file or the new one whole.
bool replace_file(const std::string &path, const std::string &text, const struct stat *st, std::string &error)
{
    std::string temp = path + ".XXXXXX";
    gw::unique_fd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) {
        error = "cannot write beside " + path + ": " + strerror(errno);
        return false;
    }
    bool ok = fchmod(fd.get(), st ? st->st_mode & 07777 : 0600) == 0;
    if (ok && st && geteuid() == 0)
        ok = fchown(fd.get(), st->st_uid, st->st_gid) == 0;
    ok = ok && gw::write_all(fd.get(), text) && fsync(fd.get()) == 0;
    const int saved = errno;
    ok = fd.close() == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    error = "cannot write " + path + ": " + strerror(ok ? errno : saved);
    unlink(temp.c_str());
    return false;
}

// The user file as it is now: its text, and whether it exists with what
// owner and mode.
struct user_file {
    std::string text;
    bool exists = false;
    struct stat st {};
};

bool read_user_file(const std::string &path, user_file &file, std::string &error)
{
    file = user_file{};
    const gw::unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return true;
        error = "cannot open " + printable(path) + ": " + strerror(errno);
        return false;
    }
    file.exists = true;
    const bool stated = fstat(fd.get(), &file.st) == 0;
    const bool plain = stated && S_ISREG(file.st.st_mode);
    const bool ok = plain && read_whole(fd.get(), file.text);
    const int saved = errno;
    if (!ok)
        error = "cannot read " + printable(path) + ": " + (stated && !plain ? "not a plain file" : strerror(saved));
    return ok;
}

}  // namespace

bool typed_hash(std::string &hashed, std::string &error, bool for_admin_login)
{
    std::string first, second;
    const bool typed = read_terminal_secret("New password: ", first, error) &&
                       read_terminal_secret("Retype new password: ", second, error);
    const bool same = typed && first == second;
    explicit_bzero(second.data(), second.size());
    std::string setting;
    if (typed && !same)
        error = "the passwords differ; nothing changed";
    else if (typed && first.empty())
        error = "the password is empty; nothing changed";
    else if (typed && for_admin_login && !secret_problem(first).empty())
        error = "the password " + secret_problem(first);
    bool ok = typed && same && !first.empty() && (!for_admin_login || secret_problem(first).empty()) &&
              new_setting(setting, error);
    const char *result = ok ? crypt(first.c_str(), setting.c_str()) : nullptr;
    explicit_bzero(first.data(), first.size());
    if (ok && (!result || strncmp(result, setting.c_str(), setting.size()) != 0)) {
        error = "this system has no password hash (crypt); nothing changed";
        ok = false;
    }
    if (ok)
        hashed = result;
    return ok;
}

int print_hash()
{
    std::string hashed, error;
    if (!typed_hash(hashed, error, true))
        return failed(error);
    printf("%s\n", hashed.c_str());
    return fflush(stdout) == 0 ? 0 : 1;
}

int user_passwd(const std::string &given_path, const std::string &user, const std::string &home)
{
    for (const std::string &problem : {user_name_problem(user), home_problem(home)})
        if (!problem.empty())
            return failed(problem);

    // A link is followed: the file it names is the one corvad reads.
    std::string path = given_path;
    char resolved[PATH_MAX];
    if (realpath(given_path.c_str(), resolved))
        path = resolved;
    user_file file;
    std::string result, error;
    bool replaced = false;
    // Refuse early, before a password is typed for nothing.
    if (!read_user_file(path, file, error))
        return failed(error);
    if (!replace_user_line(file.text, user, user + " x x " + home, result, replaced, error))
        return failed(printable(path) + ": " + error);

    std::string hashed;
    if (!typed_hash(hashed, error, false))
        return failed(error);
    // The file is read again under a lock on its directory, so that another
    // change made while the password was typed (another passwd, an editor
    // that renamed its copy into place) is kept.
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    gw::unique_fd lock(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.valid() || flock(lock.get(), LOCK_EX) != 0) {
        lock.reset();
        return failed("cannot lock the folder of " + printable(path) + ": " + strerror(errno));
    }
    const std::string line = user + " " + hashed + " x " + home;
    bool ok = read_user_file(path, file, error);
    if (ok && !replace_user_line(file.text, user, line, result, replaced, error)) {
        error = printable(path) + ": " + error;
        ok = false;
    }
    ok = ok && replace_file(path, result, file.exists ? &file.st : nullptr, error);
    lock.reset();  // the change is in place: the lock ends
    if (!ok)
        return failed(printable(error));
    printf("%s: %s %s with home %s\n", printable(given_path).c_str(), replaced ? "replaced" : "added",
           printable(user).c_str(), printable(home).c_str());
    return 0;
}

}  // namespace corvadctl
