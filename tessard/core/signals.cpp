// The daemon's signal table and handlers, the interval timer and free_resouce.
#include "tessard/core/signals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/gateway_root.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/daemon_log.h"
#include "tessard/core/daemon_state.h"
#include "tessard/core/event_ring.h"
#include "tessard/core/signal_set.h"
#include "tessard/core/state_files.h"
#include "tessard/platform/msgapi.h"

sigjmp_buf g_main_env;
volatile sig_atomic_t g_main_env_ready = 0;
volatile sig_atomic_t g_exit_pending = 0;
volatile sig_atomic_t g_probe_requested = 0;
volatile sig_atomic_t g_answer_requested = 0;
ats_timer_record g_handshake_timer;

namespace {

constexpr int POLL_EVERY_TICKS = 10;

int g_timer_running = 0;
volatile sig_atomic_t g_poll_ticks = 0;

// Once-flags of the three fault handlers.
volatile sig_atomic_t g_fault_once = 0;
volatile sig_atomic_t g_segv_once = 0;
volatile sig_atomic_t g_bus_once = 0;
volatile sig_atomic_t g_segv_signal = 0;
constexpr int SEGV_LOG_LINE = __LINE__;

// The marker path, made before any handler can need it.
char g_reset_marker_path[512];

// What the request-signal handler saw, for the main loop to log.  The event
// is pending from one push until the main loop takes it, so few pushes fall
// between two flushes.
constexpr int NOTE_COUNT = ats_signal_notes::MAX;
ats_push_note g_pushes[NOTE_COUNT];
volatile sig_atomic_t g_push_count = 0;
volatile sig_atomic_t g_request_signals = 0;
constexpr int CLIENT_LOG_LINE = __LINE__;

void recover_exit()
{
    if (!g_main_env_ready) {
        g_exit_pending = 1;
        return;
    }
    siglongjmp(g_main_env, ATS_RECOVER_EXIT);
}

void ats_sig_terminate(int)
{
    recover_exit();
}

// A fault before the recovery point exists, or a second fault of the same
// handler, ends the process at once.
void fault_exit(volatile sig_atomic_t &once)
{
    if (once || !g_main_env_ready)
        _exit(127);
    once = 1;
    siglongjmp(g_main_env, ATS_RECOVER_EXIT);
}

void ats_sig_fault(int)
{
    fault_exit(g_fault_once);
}

void ats_sig_bus(int)
{
    fault_exit(g_bus_once);
}

void tessard_sgv_signal(int sig)
{
    if (!g_segv_once)
        g_segv_signal = sig;
    fault_exit(g_segv_once);
}

void ats_sig_reset_marker(int)
{
    const int saved = errno;
    const int fd = open(g_reset_marker_path,
                        O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        static const char zeros[32] = {};
        (void)!write(fd, zeros, sizeof zeros);
        (void)close(fd);
    }
    errno = saved;
}

// The probe itself runs in the main loop at its next turn; one asked for
// before the main loop has started is only reported there.
void ats_sig_probe(int)
{
    g_probe_requested = 1;
}

void at_client_handle(int)
{
    const int n = g_request_signals + 1;
    g_request_signals = n;
    if (atevent_pending(g_atevent, AT_REQ_E))
        return;
    const int wr = g_atevent.atevent_wr_pos;
    const int rd = g_atevent.atevent_rd_pos;
    (void)atevent_push(g_atevent, AT_REQ_E);
    const int k = g_push_count;
    if (k < NOTE_COUNT) {
        g_pushes[k] = {n, wr, rd, g_atevent.atevent_wr_pos, g_atevent.atevent_rd_pos};
        g_push_count = k + 1;
    }
}

void ats_sig_poll(int)
{
    (void)atevent_push(g_atevent, AT_POLL_E);
}

void ats_sig_answer(int sig)
{
    if (sig == ats_answer_signal())
        g_answer_requested = 1;
}

// One row of the signal table: a handler, or SIG_DFL / SIG_IGN.
struct disposition {
    int sig;
    void (*handler)(int);
};

const disposition signal_table[] = {
    {SIGHUP, ats_sig_terminate},
    {SIGINT, ats_sig_terminate},
    {SIGTERM, ats_sig_terminate},
    {SIGCHLD, SIG_DFL},
    {SIGUSR1, ats_sig_reset_marker},
    {SIGUSR2, ats_sig_probe},
    {SIGABRT, ats_sig_fault},
    {SIGFPE, ats_sig_fault},
    {SIGILL, ats_sig_fault},
    {SIGQUIT, ats_sig_fault},
    {SIGSEGV, tessard_sgv_signal},
    {SIGBUS, ats_sig_bus},
#ifdef SIGEMT
    {SIGEMT, ats_sig_fault},
#endif
    {SIGIO, ats_sig_fault},
    {SIGPROF, ats_sig_fault},
    {SIGSYS, ats_sig_fault},
    {SIGTRAP, ats_sig_fault},
    {SIGVTALRM, ats_sig_fault},
    {SIGXCPU, ats_sig_fault},
    {SIGXFSZ, ats_sig_fault},
    {SIGPIPE, SIG_IGN},
    {SIGALRM, SIG_DFL},
    {ATS_SIG_REQUEST, at_client_handle},
    {ATS_SIG_POLL, ats_sig_poll},
};

// The ring has one writer position: the handlers that push hold each other
// back, so a tick cannot cut into a push of the request handler.
void hold_ring_writers(sigset_t &mask)
{
    sigaddset(&mask, SIGALRM);
    sigaddset(&mask, ATS_SIG_REQUEST);
    sigaddset(&mask, ATS_SIG_POLL);
}

void set_one(struct sigaction &act, int sig, void (*handler)(int))
{
    act.sa_handler = handler;
    if (sigaction(sig, &act, nullptr) != 0)
        std::printf("Couldn't establish signal handler (%d): %m\n", sig);
}

} // namespace

void ats_install_signals()
{
    const std::string marker = gw::root_path("/tmp/qz710_reset");
    std::snprintf(g_reset_marker_path, sizeof g_reset_marker_path, "%s", marker.c_str());

    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_flags = 0; // interrupted calls are not restarted: every handler wakes the loop
    sigemptyset(&act.sa_mask);
    sigaddset(&act.sa_mask, SIGHUP);
    sigaddset(&act.sa_mask, SIGINT);
    sigaddset(&act.sa_mask, SIGTERM);
    sigaddset(&act.sa_mask, SIGCHLD);
    sigaddset(&act.sa_mask, SIGUSR1);
    hold_ring_writers(act.sa_mask);
    for (const disposition &row : signal_table)
        set_one(act, row.sig, row.handler);
    for (int sig = 43; sig < SIGRTMAX; ++sig)
        set_one(act, sig, ats_sig_answer);
    std::fflush(stdout);
}

int ats_timer_start(ats_timer_record *timer, int interval_ms, void (*handler)(int))
{
    if (g_timer_running)
        return 1;
    g_timer_running = 1;
    std::memset(&timer->act, 0, sizeof timer->act);
    timer->act.sa_flags = 0;
    timer->act.sa_handler = handler;
    sigemptyset(&timer->act.sa_mask);
    sigaddset(&timer->act.sa_mask, SIGHUP);
    sigaddset(&timer->act.sa_mask, SIGINT);
    sigaddset(&timer->act.sa_mask, SIGTERM);
    sigaddset(&timer->act.sa_mask, SIGCHLD);
    hold_ring_writers(timer->act.sa_mask);
    (void)sigaction(SIGALRM, &timer->act, &timer->old_act);
    timer->value.it_interval.tv_sec = interval_ms / 1000;
    timer->value.it_interval.tv_usec = (interval_ms % 1000) * 1000;
    timer->value.it_value = timer->value.it_interval;
    (void)setitimer(ITIMER_REAL, &timer->value, &timer->old_value);
    return 0;
}

int ats_timer_stop(ats_timer_record *timer)
{
    if (g_timer_running) {
        g_timer_running = 0;
        (void)setitimer(ITIMER_REAL, &timer->old_value, nullptr);
        (void)sigaction(SIGALRM, &timer->old_act, nullptr);
    }
    return 0;
}

void ats_timer_tick(int)
{
    g_wait_ticks = g_wait_ticks + 1;
    g_poll_ticks = g_poll_ticks + 1;
    if (g_poll_ticks >= POLL_EVERY_TICKS) {
        g_poll_ticks = 0;
        (void)atevent_push(g_atevent, AT_POLL_E);
    }
}

void ats_take_signal_notes(ats_signal_notes &notes)
{
    notes.signals = g_request_signals;
    notes.count = g_push_count;
    std::memcpy(notes.pushes, g_pushes, sizeof(ats_push_note) * static_cast<std::size_t>(notes.count));
    g_request_signals = 0;
    g_push_count = 0;
}

namespace {

// Notes taken whose lines are held (ats_log_hold), not yet written.  The
// counts move only after a note is complete.
ats_signal_notes g_untold;

void write_untold(ats_log_batch &log)
{
    // Taken before the writes: lines cut short by a jump out of a handler
    // are not written a second time.
    const ats_signal_notes notes = g_untold;
    g_untold.signals = 0;
    g_untold.count = 0;
    int next = 0;
    for (int n = 1; n <= notes.signals; ++n) {
        log.add("at_client_handle", CLIENT_LOG_LINE, "==recevie a signal==\n");
        if (next == notes.count || notes.pushes[next].signal_no != n)
            continue;
        const ats_push_note &note = notes.pushes[next++];
        log.add("at_client_handle", CLIENT_LOG_LINE,
                "=write AT_REQ_E event==atevent_wr_pos=%d,atevent_rd_pos=%d=\n",
                static_cast<int>(note.wr_before), static_cast<int>(note.rd_before));
        log.add("at_client_handle", CLIENT_LOG_LINE,
                "=write AT_REQ_E event==atevent_wr_pos=%d,atevent_rd_pos=%d=\n",
                static_cast<int>(note.wr_after), static_cast<int>(note.rd_after));
    }
}

} // namespace

void ats_log_signal_notes(const ats_signal_notes &notes)
{
    if (notes.signals == 0)
        return;
    // When the pushes of both do not fit, the lines held before go out first.
    if (g_untold.count + notes.count > ats_signal_notes::MAX)
        ats_log_write_held();
    for (int i = 0; i < notes.count; ++i) {
        ats_push_note note = notes.pushes[i];
        note.signal_no = note.signal_no + g_untold.signals;
        g_untold.pushes[g_untold.count] = note;
        g_untold.count = g_untold.count + 1;
    }
    g_untold.signals = g_untold.signals + notes.signals;
    ats_log_hold(1, write_untold);
}

void ats_flush_signal_log()
{
    // Nothing to log most turns: the hold is taken only when a request
    // signal came (one that comes just after this look is logged next turn).
    if (g_request_signals == 0)
        return;
    ats_signal_notes notes;
    {
        const ats_signal_hold hold;
        ats_take_signal_notes(notes);
    }
    ats_log_signal_notes(notes);
}

void ats_log_fault()
{
    if (g_segv_signal != 0) {
        ats_log(1, "tessard_sgv_signal", SEGV_LOG_LINE, "SIGSEGV : main thread(sig = %d)\n",
                static_cast<int>(g_segv_signal));
        g_segv_signal = 0;
    }
}

void free_resouce()
{
    const std::string pid_file = gw::root_path(tessard::tessa_pid_path);
    (void)unlink(pid_file.c_str());
    (void)remove_msg_queue(rcv_mq_id);
    (void)remove_msg_queue(snd_mq_id);
    (void)ats_timer_stop(&g_handshake_timer);
    ATS_LOG(1, "Tessard exit!\n\n");
}
