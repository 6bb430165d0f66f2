// Signals of corvad: the handlers only set flags; the work runs in the loops.
#include "corvad/base/signals.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace {

volatile sig_atomic_t caught_hangup = 0;
volatile sig_atomic_t caught_child = 0;
volatile sig_atomic_t caught_alarm = 0;
volatile sig_atomic_t caught_term = 0;

signal_actions installed{};

void on_signal(int signo)
{
    switch (signo) {
    case SIGHUP: caught_hangup = 1; break;
    case SIGCHLD: caught_child = 1; break;
    case SIGALRM: caught_alarm = 1; break;
    case SIGTERM: caught_term = 1; break;
    }
}

void install(int signo)
{
    struct sigaction sa_new = {};
    sa_new.sa_handler = on_signal;
    sigemptyset(&sa_new.sa_mask);
    // No SA_RESTART: a signal interrupts blocking calls, so the loops see it.
    sa_new.sa_flags = 0;
    sigaction(signo, &sa_new, nullptr);
}

sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGALRM);
    sigaddset(&set, SIGTERM);
    return set;
}

long elapsed_ms(const timespec &since)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

}  // namespace

bool signals_pending()
{
    return caught_hangup || caught_child || caught_alarm || caught_term;
}

void signals_install(const signal_actions &actions)
{
    installed = actions;
    // Every process installs these two alike, and a fork keeps them: a
    // session does not set them again.
    static bool common_installed = false;
    if (!common_installed) {
        signal(SIGPIPE, SIG_IGN);
        install(SIGHUP);
        common_installed = true;
    }
    if (actions.on_child)
        install(SIGCHLD);
    if (actions.on_alarm)
        install(SIGALRM);
    if (actions.on_term)
        install(SIGTERM);
}

void signals_dispatch()
{
    // Termination first: nothing else matters once the session ends.
    if (caught_term) {
        caught_term = 0;
        if (installed.on_term)
            installed.on_term();
    }
    if (caught_alarm) {
        caught_alarm = 0;
        if (installed.on_alarm)
            installed.on_alarm();
    }
    if (caught_hangup) {
        caught_hangup = 0;
        if (installed.on_hangup)
            installed.on_hangup();
    }
    if (caught_child) {
        caught_child = 0;
        if (installed.on_child)
            installed.on_child();
    }
}

int signals_poll(pollfd *fds, nfds_t count, int timeout_ms)
{
    const sigset_t handled = handled_set();
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // The work runs with the signals deliverable, so a wait inside it (a
        // reply that waits for room on the connection) still sees a kick.
        signals_dispatch();
        sigset_t original;
        sigprocmask(SIG_BLOCK, &handled, &original);
        if (signals_pending()) {
            sigprocmask(SIG_SETMASK, &original, nullptr);
            continue;
        }
        timespec limit{};
        timespec *limit_ptr = nullptr;
        if (timeout_ms >= 0) {
            long left = timeout_ms - elapsed_ms(start);
            if (left < 0)
                left = 0;
            limit.tv_sec = left / 1000;
            limit.tv_nsec = (left % 1000) * 1000000;
            limit_ptr = &limit;
        }
        // The handled signals are unblocked only inside the wait.
        const int result = ppoll(fds, count, limit_ptr, &original);
        const int saved = errno;
        sigprocmask(SIG_SETMASK, &original, nullptr);
        if (result >= 0 || saved != EINTR) {
            errno = saved;
            return result;
        }
    }
}

void signals_sleep(int ms)
{
    // signals_poll goes on after each interruption until the time is up.
    signals_poll(nullptr, 0, ms);
}
