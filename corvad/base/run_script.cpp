// The pre- and post-write script runner, and the options of data sockets.
#include "corvad/base/run_script.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "corvad/base/log.h"
#include "corvad/base/signals.h"

namespace {

void set_disposition(int signo, void (*handler)(int), struct sigaction *previous)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, previous);
}

}  // namespace

int run_script(const char *script, const char *argument)
{
    struct sigaction old_quit, old_int, old_chld;
    set_disposition(SIGQUIT, SIG_IGN, &old_quit);
    set_disposition(SIGINT, SIG_IGN, &old_int);
    set_disposition(SIGCHLD, SIG_DFL, &old_chld);
    const pid_t pid = fork();
    if (pid == 0) {
        set_disposition(SIGQUIT, SIG_DFL, nullptr);
        set_disposition(SIGINT, SIG_DFL, nullptr);
        set_disposition(SIGPIPE, SIG_DFL, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The script never sees the control connection or the session's
        // open files on its standard descriptors.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2)
                close(null);
        }
        // The script gets exactly the session user's ids: a session that
        // keeps root as its real or saved id (DATAPORT20) must not hand root
        // to a program run with a path that the client chose.
        const gid_t gid = getegid();
        const uid_t uid = geteuid();
        if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
            corvad_log("Error trying to run script: %s\n", script);
            _exit(127);
        }
        char *const args[] = {const_cast<char *>(script), const_cast<char *>(argument), nullptr};
        execv(script, args);
        corvad_log("Error trying to run script: %s\n", script);
        _exit(127);
    }
    if (pid > 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            signals_dispatch();
    }
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGCHLD, &old_chld, nullptr);
    return pid > 0 ? 1 : 0;
}

void set_data_sockopts(int fd)
{
    // The send buffer stays with the kernel: a size set here would turn off
    // its tuning by the round trip and hold a download to one buffer per
    // round trip on a slow link.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}
