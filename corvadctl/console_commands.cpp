// corvadctl who, kick and log: the administrative console of a running corvad.
#include "corvadctl/console_commands.h"

#include <signal.h>

#include <cstdio>
#include <vector>

#include "corvad/base/reply_texts.h"
#include "corvad/protocol/admin_who.h"
#include "corvadctl/secrets.h"
#include "corvadctl/status_line.h"

namespace corvadctl {

namespace {

int failed(const std::string &error)
{
    fprintf(stderr, "corvadctl: %s\n", error.c_str());
    return 1;
}

// Connects, reads both passwords and logs in.  The server is reached first,
// so nobody types passwords for a server that is not there.
bool open_console(const console_options &options, admin_console &console, std::string &error)
{
    if (!console.open(options.where, error))
        return false;
    admin_secrets secrets;
    const bool have = options.password_file.empty() ? read_secrets_terminal(secrets, error)
                                                    : read_secrets_file(options.password_file, secrets, error);
    if (!have)
        return false;
    for (const auto &[secret, what] : {std::pair{&secrets.admin, "administrative"}, std::pair{&secrets.root, "root"}}) {
        const std::string problem = secret_problem(*secret);
        if (!problem.empty()) {
            error = std::string("the ") + what + " password " + problem;
            return false;
        }
    }
    return console.login(secrets.admin, secrets.root, error);
}

// Ends the console politely; the answer does not matter any more.
void quit(admin_console &console)
{
    std::string error;
    std::vector<std::string> answer;
    if (console.send("ADMIN_QUIT", error))
        console.reply(answer, error);
}

volatile sig_atomic_t stop_requested = 0;

void on_stop(int)
{
    stop_requested = 1;
}

}  // namespace

int console_who(const console_options &options)
{
    admin_console console;
    std::string error;
    if (!open_console(options, console, error) || !console.send("ADMIN_WHO", error))
        return failed(error);
    // "200-User listing follows.", the column heads and one line per
    // session, each "200-"; then "200 User listing finished.".
    std::string line;
    for (bool first = true;; first = false) {
        const read_result r = console.read_line(line, REPLY_WAIT_MS);
        if (r != read_result::line)
            return failed(r == read_result::timeout ? "the server did not answer" : "the server closed the connection");
        if (line + '\n' == ADMIN_WHO_TAIL)
            break;
        if (line.compare(0, 4, "200-") != 0)
            return failed("unexpected answer: " + line);
        if (!first)
            printf("%s\n", line.c_str() + 4);
    }
    quit(console);
    return fflush(stdout) == 0 ? 0 : 1;
}

int console_kick(const console_options &options, long pid)
{
    admin_console console;
    std::string error;
    std::vector<std::string> answer;
    if (!open_console(options, console, error) || !console.send("ADMIN_KICK " + std::to_string(pid), error) ||
        !console.reply(answer, error))
        return failed(error);
    quit(console);
    if (answer.back() != reply_text::OK) {
        // "500 Error: The given PID does not belong to corvad." and the like.
        const std::string &text = answer.back();
        return failed("kick " + std::to_string(pid) + " refused: " +
                      (text.compare(0, 11, "500 Error: ") == 0 ? text.substr(11) : text));
    }
    printf("session %ld ended\n", pid);
    return 0;
}

int console_log(const console_options &options)
{
    admin_console console;
    std::string error;
    std::vector<std::string> answer;
    if (!open_console(options, console, error))
        return failed(error);

    // SIGINT and SIGTERM are held back except while waiting for the server,
    // so a stop between the check of the flag and the wait is not lost.
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t stops, waiting;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &waiting);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);

    if (!console.send("ADMIN_LOG", error) || !console.reply(answer, error))
        return failed(error);
    if (answer.back() != reply_text::ADMIN_LOG_START)
        return failed("the server did not start the log: " + answer.back());
    printf("%s\n", STATUS_HEADER);
    fflush(stdout);
    std::string line;
    for (;;) {
        const read_result r = console.read_line(line, -1, &stop_requested, &waiting);
        if (r == read_result::interrupted)
            break;
        if (r != read_result::line)
            return failed("the server closed the connection");
        const std::string shown = format_status_line(line);
        if (!shown.empty()) {
            printf("%s\n", shown.c_str());
            fflush(stdout);
        }
    }
    // Entries that arrive before the stop is seen are still printed; the
    // stream ends with "202 Logfile transmission stopped.".
    if (!console.send("ADMIN_STOPLOG", error))
        return failed(error);
    for (;;) {
        const read_result r = console.read_line(line, REPLY_WAIT_MS);
        if (r != read_result::line)
            return failed("the server did not stop the log");
        if (line == reply_text::ADMIN_LOG_STOPPED)
            break;
        if (line == reply_text::ADMIN_LOG_STOPPING)
            continue;
        const std::string shown = format_status_line(line);
        if (!shown.empty())
            printf("%s\n", shown.c_str());
    }
    quit(console);
    return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace corvadctl
