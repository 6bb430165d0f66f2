// Signals of corvad: the handlers only set flags; the work runs in the loops.
//
// Every wait of the program goes through signals_poll(), which closes the
// race between the flag check and the wait.  Code that blocks elsewhere (a
// connect, a send) gets EINTR when a signal arrives and should then call
// signals_dispatch() before it retries, so a control timeout or a kick is
// acted on at once.
#pragma once

#include <poll.h>

// The work done for each signal; null entries do nothing.  The listening
// process sets on_child; a session sets on_alarm and on_term.
struct signal_actions {
    void (*on_hangup)();
    void (*on_child)();
    void (*on_alarm)();
    void (*on_term)();
};

// Installs the flag handlers for SIGHUP (always), and the signals whose
// action is set; SIGPIPE is ignored in every process.
void signals_install(const signal_actions &actions);
// Runs the actions of the signals caught since the last call.
void signals_dispatch();
// True when a signal has been caught whose action has not run yet.
bool signals_pending();
// poll() that runs pending signal work first (with the signals unblocked, so
// a wait inside that work is interrupted too) and wakes for new signals
// without a race.  timeout_ms < 0 waits without limit.  Interrupted waits
// resume with the time that is left; returns the poll result (0 time-out).
int signals_poll(pollfd *fds, nfds_t count, int timeout_ms);
// Waits `ms` milliseconds in full, running the signal work on the way (a
// kick or a timeout still ends the session during the wait).
void signals_sleep(int ms);
