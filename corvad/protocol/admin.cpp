// The administrative console: ADMIN_LOGIN, its own command loop and its six commands.
#include "corvad/protocol/admin.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvad/base/config.h"
#include "corvad/base/control.h"
#include "corvad/base/limits.h"
#include "corvad/base/log.h"
#include "corvad/base/registry.h"
#include "corvad/base/reply_texts.h"
#include "corvad/base/session_state.h"
#include "corvad/base/signals.h"
#include "corvad/base/statuslog.h"
#include "corvad/base/system_accounts.h"
#include "corvad/base/text.h"
#include "corvad/protocol/accounts.h"
#include "corvad/protocol/admin_auth.h"
#include "corvad/protocol/admin_log.h"
#include "corvad/protocol/admin_parse.h"
#include "corvad/protocol/admin_who.h"
#include "corvad/protocol/login.h"

namespace {

// ADMIN_LOG looks for the administrator's commands at least this often.
constexpr int ADMIN_LOG_POLL_MS = 1000;
// ADMIN_WHO sends its listing in pieces of about this size.
constexpr size_t ADMIN_WHO_PIECE = 16 * 1024;

using admin_function = void (*)(const char *argument);

struct admin_command {
    const char *name;
    admin_function function;
};

void command_admin_getconf(const char *argument);
void command_admin_log(const char *argument);
void command_admin_stoplog(const char *argument);
void command_admin_who(const char *argument);
void command_admin_kick(const char *argument);
void command_admin_quit(const char *argument);

// In matching order: the first name that is a prefix of the line is taken.
constexpr admin_command admin_commands[] = {
    {"ADMIN_GETCONF", command_admin_getconf},
    {"ADMIN_LOG", command_admin_log},
    {"ADMIN_STOPLOG", command_admin_stoplog},
    {"ADMIN_WHO", command_admin_who},
    {"ADMIN_KICK", command_admin_kick},
    {"ADMIN_QUIT", command_admin_quit},
};

// Set from ADMIN_LOG's reply until its status-log entry has been left out.
bool skip_own_start = false;

// The status-log entry that this process wrote for ADMIN_LOG's reply.
std::string own_start_entry()
{
    return std::to_string(getpid()) + " " + std::to_string(STATUS_REPLY) + " " +
           std::to_string(REPLY_POSITIVE) + " " + reply_text::ADMIN_LOG_START + "\n";
}

// Removes the first whole line of `entries` that equals `entry`; false when
// there is none.
bool drop_entry(std::string &entries, const std::string &entry)
{
    for (size_t at = 0; at < entries.size();) {
        if (entries.compare(at, entry.size(), entry) == 0) {
            entries.erase(at, entry.size());
            return true;
        }
        const size_t lf = entries.find('\n', at);
        if (lf == std::string::npos)
            break;
        at = lf + 1;
    }
    return false;
}

// The status-log descriptor that ADMIN_LOG is following, or -1 when no
// streaming runs.  ADMIN_STOPLOG clears it, which ends the streaming loop.
int mystatuslog = -1;
status_log_follower log_follower;

// Reads one administrative line and hands it on; the end of input ends the
// session.
void admin_read_and_dispatch()
{
    char line[ADMIN_LINE_BYTES];
    const ssize_t got = control_read_line(line, sizeof line);
    if (got <= 0)
        exit(0);
    admin_parsecmd(std::string_view(line, static_cast<size_t>(got)));
}

[[noreturn]] void admin_loop()
{
    for (;;)
        admin_read_and_dispatch();
}

// root's system password, checked against its password and shadow entries.
// Unlike the FTP login this never takes a password on trust (ANONYMOUS_USER
// does not apply): the console needs root's real password.
bool root_password_right(const char *password)
{
    if (!login.userinfo_set || login.userinfo.name != "root")
        return false;
    if (check_crypt_password(password, login.userinfo.passwd.c_str()))
        return true;
    const std::optional<std::string> shadow = shadow_hash("root");
    return shadow && check_crypt_password(password, shadow->c_str());
}

// The status log's descriptor now: the runtime may have replaced its stream.
int status_log_fd()
{
    return statuslogforreading;
}

void command_admin_getconf(const char *)
{
    control_printf(REPLY_NEGATIVE, "500 Not implemented yet.");
}

void command_admin_log(const char *)
{
    // The place in the log is taken before the reply goes out: an entry that
    // another session writes once the administrator has seen the reply is
    // new and must be sent, however late this process gets to run after its
    // write.
    log_follower.start_at_end(status_log_fd());
    control_printf(REPLY_POSITIVE, reply_text::ADMIN_LOG_START);
    // That reply's own entry is not news to the administrator: exactly it is
    // left out of the stream (once it turns up), nothing else.
    skip_own_start = true;
    // Already streaming (ADMIN_LOG given inside ADMIN_LOG): the running loop
    // goes on from the new place instead of a nested one.
    if (mystatuslog >= 0)
        return;
    mystatuslog = statuslogforreading;
    while (mystatuslog >= 0) {
        std::string entries = log_follower.next(status_log_fd());
        if (skip_own_start)
            skip_own_start = !drop_entry(entries, own_start_entry());
        if (!entries.empty())
            control_write(entries.data(), entries.size());
        // A full piece means more is waiting: only look for a command then.
        const int wait_ms = entries.size() >= status_log_follower::max_chunk ? 0 : ADMIN_LOG_POLL_MS;
        const int ready = control_wait_input(-1, wait_ms);
        if (ready < 0 && errno != EINTR)
            exit(0);
        if (ready > 0 && (ready & CONTROL_INPUT))
            admin_read_and_dispatch();
    }
    control_printf(REPLY_POSITIVE, reply_text::ADMIN_LOG_STOPPED);
}

void command_admin_stoplog(const char *)
{
    mystatuslog = -1;
    control_printf(REPLY_POSITIVE, reply_text::ADMIN_LOG_STOPPING);
}

void command_admin_who(const char *)
{
    std::string out(ADMIN_WHO_HEAD);
    corvadutmp_record record;
    for (long index = 0; corvadutmp_read(index, &record); ++index) {
        if (!corvadutmp_live(index, record))
            continue;
        out += admin_who_line(record.pid, std::string_view(record.username, sizeof record.username),
                              std::string_view(record.hostname, sizeof record.hostname),
                              record.login_time);
        if (out.size() >= ADMIN_WHO_PIECE) {
            control_write(out.data(), out.size());
            out.clear();
        }
    }
    out += ADMIN_WHO_TAIL;
    control_write(out.data(), out.size());
}

// Only a process that the registry lists as a live session, and that holds
// its record's lock, is signalled;
// every reply, "200 OK" too, is recorded as negative.
void command_admin_kick(const char *argument)
{
    int32_t pid = 0;
    if (!admin_parse_pid(argument, &pid)) {
        control_printf(REPLY_NEGATIVE, "500 Error: Given PID is not valid.");
        return;
    }
    if (!corvadutmp_pidexists(pid)) {
        control_printf(REPLY_NEGATIVE, "500 Error: The given PID does not belong to corvad.");
        return;
    }
    if (kill(pid, SIGTERM) != 0) {
        const int error = errno;
        control_printf(REPLY_NEGATIVE, "500 Error: %s.", strerror(error));
        return;
    }
    control_printf(REPLY_NEGATIVE, reply_text::OK);
}

void command_admin_quit(const char *)
{
    control_printf(REPLY_POSITIVE, "221 See you later...");
    exit(0);
}

// Ends the control timeout for good: the console may stay idle.
void stop_control_timeout()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGALRM, &ignore, nullptr);
    alarm(0);
}

}  // namespace

int admin_parsecmd(std::string_view raw)
{
    const std::string line = admin_clean_line(raw);
    for (const admin_command &command : admin_commands) {
        std::string_view argument;
        if (admin_line_names(line, command.name, &argument)) {
            command.function(std::string(argument).c_str());
            return 0;
        }
    }
    control_printf(REPLY_NEGATIVE, reply_text::UNKNOWN_COMMAND, line.c_str());
    return 1;
}

void admin_login_failed()
{
    signals_sleep(LOGIN_REFUSAL_PAUSE_MS);
    control_printf(REPLY_NEGATIVE, reply_text::LOGIN_INCORRECT);
    corvad_log("Administrative login FAILED\n");
    exit(1);
}

void command_admin_login(char *argument)
{
    std::string admin_password, root_password;
    const bool two_words = admin_split_passwords(argument, &admin_password, &root_password);
    // The line buffer holds both passwords; nothing after this needs it.
    explicit_bzero(argument, strlen(argument));
    // An empty ADMIN_PASS turns the console off.
    const char *admin_pass = option_text(option::ADMIN_PASS);
    // Both passwords are always hashed and compared: checking root's only
    // after a right administrative password would tell by the time taken
    // whether that one was right, so it could be guessed alone.
    const bool admin_right = check_crypt_password(admin_password.c_str(), admin_pass);
    mystrncpy(login.user, "root", USER_NAME_MAX);
    init_userinfo();
    const bool root_right = root_password_right(root_password.c_str());
    const bool right = two_words && *admin_pass && admin_right && root_right;
    admin_wipe(&admin_password);
    admin_wipe(&root_password);
    if (!right)
        admin_login_failed();
    stop_control_timeout();
    control_printf(REPLY_POSITIVE, reply_text::ADMIN_LOGIN_OK);
    corvad_log("Administrative login SUCCESSFUL\n");
    admin_loop();
}
