// Shell commands: run and wait (ForkProcess), or run in the background in issue order (ExecCmdNoHang).
//
// Background commands form a chain.  Each runs in a grandchild of the caller
// (the middle child exits at once and is reaped here, so the caller is left
// with no child, no zombie and no SIGCHLD to handle).  The grandchild of a
// command holds the write end of a pipe until its shell has ended; the next
// command's grandchild first reads the read end of that pipe to its end of
// file, so it starts only when its predecessor has finished.  The library
// keeps only the read end of the newest link; VGP_UTIL_ForkProcess reads it
// to the end before it runs its own command, so the order holds across both
// calls.  No process stays behind when no command is waiting.
#include "tessard/platform/vgputil.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Read end of the newest background command's pipe; -1 when none was issued
// since the last wait.
int chain_tail = -1;

// Waits for one child; the caller's own SIGCHLD handling may have reaped it
// already (ECHILD), which is fine.
int wait_child(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Blocks until every writer of `fd` has closed it, then closes it.
void wait_for_end(int fd)
{
    char buf[16];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    close(fd);
}

// In a fresh child: the caller's handlers and blocked signals must not apply
// here (a handler of the daemon could jump back into its main loop).
void reset_signals()
{
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In a background grandchild: drop every descriptor of the caller except the
// standard ones and `keep_a`, `keep_b`, so no port or socket stays open.
void close_inherited(int keep_a, int keep_b)
{
    struct rlimit lim;
    int top = 1024;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < 65536)
        top = static_cast<int>(lim.rlim_cur);
    for (int fd = 3; fd < top; ++fd)
        if (fd != keep_a && fd != keep_b)
            close(fd);
}

// Runs the command with /bin/sh -c and waits for it; in a child already set up.
int run_shell(const char *cmd)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        reset_signals();
        execl("/bin/sh", "sh", "-c", cmd, static_cast<char *>(nullptr));
        _exit(127);
    }
    return wait_child(pid);
}

}  // namespace

extern "C" int VGP_UTIL_ForkProcess(const char *cmd, int timeout, int flags, int reserved)
{
    (void)timeout;
    (void)flags;
    (void)reserved;
    if (cmd == nullptr)
        return -1;
    if (chain_tail >= 0) {
        wait_for_end(chain_tail);
        chain_tail = -1;
    }
    return run_shell(cmd);
}

extern "C" int VGP_UTIL_ExecCmdNoHang(const char *cmd)
{
    if (cmd == nullptr)
        return -1;
    int link[2];
    if (pipe2(link, O_CLOEXEC) < 0)
        return -1;
    pid_t middle = fork();
    if (middle < 0) {
        close(link[0]);
        close(link[1]);
        return -1;
    }
    if (middle == 0) {
        pid_t runner = fork();
        if (runner != 0)
            _exit(runner < 0 ? 1 : 0);
        reset_signals();
        close(link[0]);
        close_inherited(link[1], chain_tail);
        if (chain_tail >= 0)
            wait_for_end(chain_tail);
        // link[1] is close-on-exec: the shell does not hold it, so the next
        // command starts as soon as this shell has ended.
        run_shell(cmd);
        _exit(0);
    }
    close(link[1]);
    int started = wait_child(middle);
    if (started != 0 && started != -1) {
        // The middle child could not fork the runner: the chain keeps its tail.
        close(link[0]);
        return -1;
    }
    if (chain_tail >= 0)
        close(chain_tail);
    chain_tail = link[0];
    return 0;
}
