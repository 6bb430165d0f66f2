// Login and authentication of a session: the user sources, the checks, the
// change of root and ids, and the login messages.
#include "corvad/protocol/login.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "corvad/base/config.h"
#include "corvad/base/control.h"
#include "corvad/base/limits.h"
#include "corvad/base/log.h"
#include "corvad/base/print_file.h"
#include "corvad/base/registry.h"
#include "corvad/base/reply_texts.h"
#include "corvad/base/session_state.h"
#include "corvad/base/signals.h"
#include "corvad/base/system_accounts.h"
#include "corvad/base/text.h"
#include "corvad/protocol/paths.h"

int ratio_send = 1;
int ratio_recv = 1;

namespace {

// The password of a missing account is hashed with this setting, so that a
// missing account costs what an existing one does.
constexpr const char *NO_ACCOUNT_SETTING = "$6$corvadnoaccount$";

// Refused logins on this connection.
int refused_logins = 0;

// Ends the session after its reply; the exit handling runs.
[[noreturn]] void end_session()
{
    exit(0);
}

// Ends the session after the 421 reply `reply`, which a system error text
// `reason` and a full stop follow when it is given.
[[noreturn]] void end_session(const char *reply, const char *reason = nullptr)
{
    if (reason != nullptr)
        control_printf(REPLY_NEGATIVE, "%s%s.", reply, reason);
    else
        control_printf(REPLY_NEGATIVE, "%s", reply);
    end_session();
}

// The valid-shell check: every non-empty name passes; the empty name only
// with an account whose shell is a valid login shell.
bool check_shell()
{
    if (!option_on(option::AUTH_ETCSHELLS) || login.user[0] != '\0')
        return true;
    const std::optional<account_record> account = user_by_name(login.user);
    if (!account)
        return false;
    const std::string &shell = account->shell;
    bool valid = false;
    setusershell();
    for (const char *s; !valid && (s = getusershell()) != nullptr;)
        valid = shell == s;
    endusershell();
    return valid;
}

// RATIO as "%i/%i": each number read with automatic base; what cannot be
// read stays as it was.
void read_ratio()
{
    const char *text = option_text(option::RATIO);
    if (strcasecmp(text, "none") == 0)
        return;
    char *end;
    errno = 0;
    long send = strtol(text, &end, 0);
    if (end == text || errno != 0)
        return;
    ratio_send = static_cast<int>(send);
    if (*end != '/')
        return;
    const char *second = end + 1;
    long recv = strtol(second, &end, 0);
    if (end != second && errno == 0)
        ratio_recv = static_cast<int>(recv);
}

// The user id change: with DATAPORT20 only the effective id, so that the
// real user stays root and the session can still bind port 20.
int drop_uid(uid_t uid)
{
    if (option_on(option::DATAPORT20))
        return seteuid(uid);
    return setuid(uid);
}

// The root directory of the process, to tell whether a change of root moved it.
struct root_id {
    dev_t dev = 0;
    ino_t ino = 0;
};

root_id current_root()
{
    struct stat st;
    if (stat("/", &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

// The write scripts are the administrator's programs, named by paths outside
// every user's tree.  Inside a changed root the same path (and the "#!"
// interpreter of a script) names whatever the user's tree holds there, which
// the user can upload and make executable: a session whose root moved runs no
// write scripts.
void drop_scripts_in_new_root(const root_id &before)
{
    const root_id after = current_root();
    if (after.dev == before.dev && after.ino == before.ino && after.ino != 0)
        return;
    if (!opts.pre_write_script.empty() || !opts.post_write_script.empty())
        corvad_log("Write scripts are not run inside the changed root.\n");
    opts.pre_write_script.clear();
    opts.post_write_script.clear();
}

// The system account's ids and root, in the login's order: group id and
// supplementary groups (read from the group database before the change of
// root), the change of root, the user id, the working directory.  A group
// step that fails while the process is privileged ends the session, so that
// the user never keeps the daemon's groups.
void enter_account(const char *root, bool do_chroot)
{
    const bool privileged = geteuid() == 0;
    const account_record &account = login.userinfo;
    if ((setgid(account.gid) != 0 || init_login_groups(account.name.c_str(), account.gid) != 0) &&
        privileged)
        end_session(reply_text::CANNOT_CHANGE_UID);
    if (do_chroot) {
        const root_id before = current_root();
        if (chroot(root) != 0)
            end_session(reply_text::CANNOT_CHANGE_ROOT, strerror(errno));
        if (drop_uid(account.uid) != 0)
            end_session(reply_text::CANNOT_CHANGE_UID);
        if (chdir("/") != 0)
            end_session(reply_text::CANNOT_CHANGE_CWD, strerror(errno));
        drop_scripts_in_new_root(before);
        return;
    }
    if (drop_uid(account.uid) != 0)
        end_session(reply_text::CANNOT_CHANGE_UID);
    if (chdir(root) != 0) {
        control_printf(REPLY_NEGATIVE, "230 Couldn't change cwd to '%s': %s.", root,
                       strerror(errno));
        if (chdir("/") != 0) {
            // "/" can always be entered; the session works from there.
        }
    }
}

// FILE_AUTH users are confined to the home directory that the user file
// gives them, unless DO_CHROOT is "no".  They take the ids of the account
// that FILE_AUTH_USER names: its groups (read before the change of root),
// then, inside the new root, its user id.  Without FILE_AUTH_USER they keep
// the daemon's ids.  An account that cannot be taken ends the session:
// carrying on as root would hand the user the whole system.
void enter_file_user(const std::string &home)
{
    const root_id before = current_root();
    const std::string run_as = option_text(option::FILE_AUTH_USER);
    std::optional<account_record> account;
    if (!run_as.empty()) {
        account = user_by_name(run_as.c_str());
        if (!account || setgid(account->gid) != 0 ||
            init_login_groups(account->name.c_str(), account->gid) != 0) {
            corvad_log("Login as user '%s' failed: FILE_AUTH_USER '%s' cannot be taken.\n", login.user,
                       run_as.c_str());
            end_session(reply_text::CANNOT_CHANGE_UID);
        }
    }
    if (option_on(option::DO_CHROOT) && chroot(home.c_str()) != 0)
        end_session(reply_text::CANNOT_CHANGE_ROOT);
    if (account && drop_uid(account->uid) != 0)
        end_session(reply_text::CANNOT_CHANGE_UID);
    if (chdir("/") != 0)
        end_session(reply_text::CANNOT_CHANGE_CWD);
    drop_scripts_in_new_root(before);
}

// Every check of a system account runs, and the password is hashed even for
// a missing account or under ANONYMOUS_USER, so that neither the reply nor
// the time it takes tells one refusal from another.  Returns the reason of
// the first check that refuses, or null.
const char *system_account_refusal(const char *password)
{
    const bool exists = user_by_name(login.user).has_value();
    const bool anonymous = option_on(option::ANONYMOUS_USER);
    const bool password_right = exists && checkpass(password) == 0;
    if (!exists || anonymous)
        check_crypt_password(password, NO_ACCOUNT_SETTING);
    const bool denied = check_ftpusers(option_text(option::PATH_FTPUSERS), login.user);
    const bool shell_right = check_shell();
    if (!exists)
        return "no such account";
    if (denied)
        return "in the deny list";
    if (!shell_right)
        return "refused by the shell check";
    if (!password_right)
        return "wrong password";
    // Not a misplaced failure: this line is written for every login that
    // gets this far, the successful ones too, and "userinfino" is its
    // spelling.  It is the gateway's own log line, kept as it has always
    // been written.
    corvad_log("Login as user '%s' failed. userinfino = '%s'.\n", login.user, login.userinfo.gecos.c_str());
    if (strcasecmp(login.userinfo.gecos.c_str(), "ftp user") != 0)
        return "the comment field is not \"ftp user\"";
    return nullptr;
}

void open_account_files()
{
    if (!option_on(option::RESOLVE_UIDS))
        return;
    for (FILE **f : {&passwdfile, &groupfile})
        if (*f != nullptr) {
            fclose(*f);
            *f = nullptr;
        }
    passwdfile = fopen("/etc/passwd", "re");
    groupfile = fopen("/etc/group", "re");
}

// The home directory of a FILE_AUTH user, or "/" for anyone under
// ANONYMOUS_USER.  False: the login is refused.
bool file_user_home(const std::string &file_auth, const char *password, std::string &home)
{
    std::optional<std::string> found = check_file_auth(file_auth.c_str(), login.user, password);
    if (found) {
        home = *found;
        return true;
    }
    if (!option_on(option::ANONYMOUS_USER))
        return false;
    if (!option_set(option::INITIAL_CHROOT)) {
        // Any name would log in with the home "/" and the daemon's ids:
        // only a session already confined to the storage may allow it.
        corvad_log("Login as user '%s' refused: an anonymous login from the user file "
                   "needs INITIAL_CHROOT.\n", login.user);
        return false;
    }
    home.assign(1, '/');  // not = "/": GCC 12 reports a false -Wrestrict there
    return true;
}

// DENY_LOGIN: unless it is empty or begins with "no", the session ends.
void end_if_logins_off()
{
    const char *deny = option_text(option::DENY_LOGIN);
    if (*deny == '\0' || strncasecmp(deny, "no", 2) == 0)
        return;
    if (strncasecmp(deny, "yes", 3) == 0)
        control_printf(REPLY_NEGATIVE, reply_text::LOGIN_INCORRECT);
    else
        control_printf(REPLY_NEGATIVE, "421-Server disabled.\r\n421 Reason: %s", deny);
    corvad_log("Login as user '%s' failed: Server disabled.\n", login.user);
    end_session();
}

// A system account: its root is ROOTDIR (the home directory when empty)
// with "%u" and "%h" replaced.
void enter_system_account()
{
    char root[REPLACE_LIMIT + 1];
    mystrncpy(root, option_text(option::ROOTDIR), REPLACE_LIMIT);
    replace(root, "%u", login.userinfo.name.c_str(), REPLACE_LIMIT);
    replace(root, "%h", login.userinfo.dir.c_str(), REPLACE_LIMIT);
    open_account_files();
    enter_account(root, option_on(option::DO_CHROOT));
}

// The login messages, the registry record and the log line of a login.
// `file_home` is the home of a FILE_AUTH user, which replaces "%h" in
// MOTD_USER; for a system account "%h" stays.
void welcome(const char *file_home)
{
    char motd[REPLACE_LIMIT + 1];
    mystrncpy(motd, option_text(option::MOTD_USER), REPLACE_LIMIT);
    if (file_home != nullptr)
        replace(motd, "%h", file_home, REPLACE_LIMIT);
    replace(motd, "%u", login.user, REPLACE_LIMIT);
    print_file(230, motd);
    control_printf(REPLY_POSITIVE, "230 User logged in.");
    corvadutmp_log(1);
    corvad_log("Successfully logged in as user '%s'.\n", login.user);
}

}  // namespace

void init_userinfo()
{
    std::optional<account_record> account = user_by_name(login.user);
    if (!account)
        return;
    login.userinfo = std::move(*account);
    login.userinfo_set = true;
}

int checkpass(const char *password)
{
    if (!user_by_name(login.user))
        return 1;
    if (option_on(option::ANONYMOUS_USER))
        return 0;
    if (check_crypt_password(password, login.userinfo.passwd.c_str()))
        return 0;
    const std::optional<std::string> hash = shadow_hash(login.user);
    if (hash && check_crypt_password(password, hash->c_str()))
        return 0;
    return 1;
}

int corvad_login(const char *password)
{
    // 1. The source of users.
    const std::string file_auth = option_text(option::FILE_AUTH);
    const bool from_file = !file_auth.empty();
    std::string home;
    if (from_file && !file_user_home(file_auth, password, home))
        return LOGIN_FILE_REFUSED;

    // 2. Logins switched off.
    end_if_logins_off();

    // 3. The checks of a system account.
    if (!from_file) {
        if (const char *reason = system_account_refusal(password)) {
            corvad_log("Login as user '%s' refused: %s.\n", login.user, reason);
            return LOGIN_REFUSED;
        }
    }

    // 4.
    read_ratio();

    // Local times in listings need the zone data, which the new root may
    // lack: load it while the whole file system is still visible.
    tzset();

    // 5. and 6.
    if (from_file) {
        // The USB-storage rule sees the user's tree from outside through
        // the home directory, which for these users is the user file's.
        login.userinfo.dir = home;
        enter_file_user(home);
    } else {
        enter_system_account();
    }

    // 7. to 11.
    new_umask();
    welcome(from_file ? home.c_str() : nullptr);

    // 12. and 13.
    const char *auto_chdir = option_text(option::AUTO_CHDIR);
    if (*auto_chdir != '\0' && chdir(auto_chdir) != 0) {
        // A missing directory leaves the session where the login put it.
    }
    login.state = session_state::logged_in;
    corvad_cwd_init();
    return LOGIN_OK;
}

void login_init()
{
    const char *root = option_text(option::INITIAL_CHROOT);
    if (*root == '\0')
        return;
    tzset();
    if (chroot(root) != 0) {
        control_printf(REPLY_NEGATIVE, "421 Initial chroot failed.\r\n.");
        exit(1);
    }
}

void login_end() {}

void command_pass(char *argument)
{
    if (login.state >= session_state::logged_in) {
        control_printf(REPLY_NEGATIVE, "503 Already logged in.");
        return;
    }
    const int result = corvad_login(argument);
    if (result == LOGIN_OK)
        return;
    // A pause before every refusal makes guessing slow, and a connection
    // gets three tries.
    signals_sleep(LOGIN_REFUSAL_PAUSE_MS);
    if (result == LOGIN_FILE_REFUSED)
        control_printf(REPLY_NEGATIVE, "421 Authentication incorrect.");
    corvad_log("Login as user '%s' failed.\n", login.user);
    login.state = session_state::connected;
    if (++refused_logins >= MAX_REFUSED_LOGINS) {
        control_printf(REPLY_NEGATIVE, reply_text::LOGIN_INCORRECT);
        end_session();
    }
    control_printf(REPLY_NEGATIVE, "530 Login incorrect.");
}
