// Signal dispositions and handlers, the one-second timer, the recovery point and the exit clean-up.
#pragma once

#include <csetjmp>
#include <csignal>
#include <sys/time.h>

// Recovery codes passed to the recovery point.
constexpr int ATS_RECOVER_EXIT = 1;      // end the daemon in order
constexpr int ATS_RECOVER_RESTART = 100; // start the main loop over

// The recovery point that main sets (with the signal mask saved); only the
// terminating and fault handlers jump to it, and only once it is ready.
extern sigjmp_buf g_main_env;
extern volatile sig_atomic_t g_main_env_ready;
// A terminating signal that came before the recovery point was ready.
extern volatile sig_atomic_t g_exit_pending;

// Work that the handlers leave for the main loop's next turn.
extern volatile sig_atomic_t g_probe_requested;  // SIGUSR2
extern volatile sig_atomic_t g_answer_requested; // the call-answer signal

// The SIGALRM timer: the installed action, the one it replaced, the timer
// value installed and the one it replaced.
struct ats_timer_record {
    struct sigaction act;
    struct sigaction old_act;
    struct itimerval value;
    struct itimerval old_value;
};
extern "C" {
extern ats_timer_record g_handshake_timer;
}

// Installs every disposition of the daemon, in the order of its table.
void ats_install_signals();

// 0 when started; 1 when the timer already runs (nothing changes).
int ats_timer_start(ats_timer_record *timer, int interval_ms, void (*handler)(int));
// Restores the previous timer value and SIGALRM action if the timer runs.
int ats_timer_stop(ats_timer_record *timer);
// The one-second tick: advances g_wait_ticks and every 10 ticks queues a poll.
void ats_timer_tick(int sig);

// What the request-signal handler noted for the log (the handler itself
// does no stdio): how many signals came, and for those that queued the
// event, which of them it was and the ring positions before and after.
struct ats_push_note {
    sig_atomic_t signal_no; // which of the counted signals pushed (1, 2, ...)
    sig_atomic_t wr_before, rd_before, wr_after, rd_after;
};
struct ats_signal_notes {
    static constexpr int MAX = 16;
    int signals = 0;
    int count = 0;
    ats_push_note pushes[MAX];
};
// Takes the notes, leaving none; the caller holds the work signals back.
void ats_take_signal_notes(ats_signal_notes &notes);
// Holds the log lines of taken notes (ats_log_hold): they are formatted and
// written when the daemon next waits, before any later line.
void ats_log_signal_notes(const ats_signal_notes &notes);
// Takes the notes under a hold of its own and logs them; the main loop
// calls it every turn.
void ats_flush_signal_log();
// Writes the fault line of a SIGSEGV that jumped to the recovery point.
void ats_log_fault();

// The clean-up before every orderly exit: the pid file and the request and
// reply queues removed, the timer stopped.
void free_resouce();
