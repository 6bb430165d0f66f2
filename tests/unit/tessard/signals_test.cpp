// The signal table, the interval timer and the tick's poll events.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/time.h>

#include "tessard/core/at_transport.h"
#include "tessard/core/daemon_log.h"
#include "tessard/core/event_ring.h"
#include "tessard/core/signal_set.h"
#include "tessard/core/signals.h"
#include "tests/unit/temp_root.h"

namespace {

// Checks which signals the daemon handles and what the handlers and timer ticks leave behind for
// the main loop: queued events, the answer flag and notes for the log. This helper reads a
// signal's disposition without changing it, and the table and timer tests compare against that.
// Event ring, flag and tick counter are global to the process, so tests reset them or allow for
// what earlier ones left. Signals are raised in the test's own thread, so their handlers have run
// by the time raise returns.
struct sigaction current(int sig)
{
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    sigaction(sig, nullptr, &act);
    return act;
}

TEST(SignalTable, DispositionsAfterInstall)
{
    ats_install_signals();
    struct row {
        int sig;
        enum { handled, dfl, ign } how;
    };
    const row rows[] = {
        {SIGHUP, row::handled},  {SIGINT, row::handled},  {SIGTERM, row::handled},
        {SIGCHLD, row::dfl},     {SIGUSR1, row::handled}, {SIGUSR2, row::handled},
        {SIGABRT, row::handled}, {SIGFPE, row::handled},  {SIGILL, row::handled},
        {SIGQUIT, row::handled}, {SIGSEGV, row::handled}, {SIGBUS, row::handled},
        {SIGIO, row::handled},   {SIGPROF, row::handled}, {SIGSYS, row::handled},
        {SIGTRAP, row::handled}, {SIGVTALRM, row::handled}, {SIGXCPU, row::handled},
        {SIGXFSZ, row::handled}, {SIGPIPE, row::ign},     {SIGALRM, row::dfl},
        {41, row::handled},      {42, row::handled},
    };
    for (const row &r : rows) {
        const struct sigaction act = current(r.sig);
        switch (r.how) {
        case row::handled:
            EXPECT_NE(act.sa_handler, SIG_DFL) << r.sig;
            EXPECT_NE(act.sa_handler, SIG_IGN) << r.sig;
            // With SA_RESTART a blocked call would carry on after the handler, and the main loop
            // would not wake up to look at the new event.
            EXPECT_EQ(act.sa_flags & SA_RESTART, 0) << r.sig << ": calls must be interrupted";
            // The mask holds back the other signals while a handler runs, so handlers do not
            // interrupt each other halfway through shared state.
            EXPECT_TRUE(sigismember(&act.sa_mask, SIGTERM)) << r.sig;
            EXPECT_TRUE(sigismember(&act.sa_mask, SIGUSR1)) << r.sig;
            break;
        case row::dfl:
            EXPECT_EQ(act.sa_handler, SIG_DFL) << r.sig;
            break;
        case row::ign:
            EXPECT_EQ(act.sa_handler, SIG_IGN) << r.sig;
            break;
        }
    }
    // The range stops one short of SIGRTMAX, which keeps its default disposition, as the next
    // check shows.
    for (int sig = 43; sig < SIGRTMAX; ++sig)
        EXPECT_NE(current(sig).sa_handler, SIG_DFL) << sig;
    EXPECT_EQ(current(SIGRTMAX).sa_handler, SIG_DFL);
}

TEST(SignalTable, AnswerSignalIs98OrBelowTheHighest)
{
    const int sig = ats_answer_signal();
    // Linux usually has 64 as the highest signal, which gives 63. Targets with more signals, such
    // as MIPS with 127, use 98.
    if (SIGRTMAX > 98)
        EXPECT_EQ(sig, 98);
    else
        EXPECT_EQ(sig, SIGRTMAX - 1);
    // Keeps the answer signal inside the range from 43 up that ats_install_signals covers.
    EXPECT_GE(sig, 43);
}

TEST(SignalTable, RequestSignalsQueueOneEventAndOthersNone)
{
    ats_install_signals();
    atevent_reset(g_atevent);
    for (int i = 0; i < 5; ++i)
        raise(ATS_SIG_REQUEST);
    raise(ATS_SIG_POLL);
    raise(ATS_SIG_POLL);
    raise(43);
    int ev = 0;
    ASSERT_EQ(atevent_pop(g_atevent, ev), 0);
    EXPECT_EQ(ev, AT_REQ_E);
    ASSERT_EQ(atevent_pop(g_atevent, ev), 0);
    EXPECT_EQ(ev, AT_POLL_E);
    EXPECT_EQ(atevent_pop(g_atevent, ev), -1);
    EXPECT_EQ(g_answer_requested, 0);
}

class RequestSignalLog : public TempRoot {};

TEST_F(RequestSignalLog, NotesOfManyTurnsKeepTheirLinesInOrder)
{
    // More pushes than the notes of one take hold, over turns whose notes
    // are held together: each signal's line (R), and the positions before
    // (B) and after (A) the push right after the line of the signal that
    // pushed.
    ats_install_signals();
    atevent_reset(g_atevent);
    ats_signal_notes earlier; // of the signals other tests raised
    // Takes the notes left by earlier tests and drops them, so they do not turn up in this log.
    ats_take_signal_notes(earlier);
    const std::string head = "[at_client_handle:   ";
    const std::string received = "]:==recevie a signal==\n";
    std::string want;
    for (int turn = 0; turn < 40; ++turn) {
        raise(ATS_SIG_REQUEST);
        if (turn % 3 == 0)
            raise(ATS_SIG_REQUEST); // the event is pending: no push
        ats_signal_notes notes;
        ats_take_signal_notes(notes);
        ats_log_signal_notes(notes);
        // Empties the ring so that the next turn pushes again. The expected lines show positions 0
        // and 1 on each turn, so the removal must also bring the write position back to 0.
        atevent_remove(g_atevent, AT_REQ_E);
        // One signal with a push gives three lines: received, before, after. A second signal in
        // the same turn adds only its received line, because the event is still pending.
        want += "RBA";
        if (turn % 3 == 0)
            want += "R";
    }
    // The log lines are held in memory until this call, so the file must not be read earlier.
    ats_log_write_held();
    std::string got;
    const std::string log = read("/var/at/tessa.log");
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        // Keeps the newline in the line, because the search texts below end with one.
        const std::string line = log.substr(at, end + 1 - at);
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        if (line.find(received) != std::string::npos)
            got += "R";
        else if (line.find("]:=write AT_REQ_E event==atevent_wr_pos=0,atevent_rd_pos=0=\n") !=
                 std::string::npos)
            got += "B"; // before the push
        else if (line.find("]:=write AT_REQ_E event==atevent_wr_pos=1,atevent_rd_pos=0=\n") !=
                 std::string::npos)
            got += "A"; // after it
        else
            ADD_FAILURE() << line;
        at = end + 1;
    }
    EXPECT_EQ(got, want);
}

// A volatile sig_atomic_t is what a handler may write and the interrupted code may then read.
volatile sig_atomic_t g_trial = 0;
void trial_handler(int) { g_trial = 1; }

TEST(SignalTable, AnswerSignalSetsTheAnswerFlag)
{
    // qemu's user emulation takes handlers for the target's high real-time
    // signals but cannot deliver the ones above the host's highest.
    signal(ats_answer_signal(), trial_handler);
    // A trial with a plain handler, so a signal that is never delivered skips the test instead of
    // failing it. Installing the real handlers afterwards replaces the trial one.
    raise(ats_answer_signal());
    if (!g_trial)
        GTEST_SKIP() << "signal " << ats_answer_signal() << " is not delivered here (emulator)";
    ats_install_signals();
    g_answer_requested = 0;
    raise(ats_answer_signal());
    EXPECT_EQ(g_answer_requested, 1);
    g_answer_requested = 0;
}

TEST(Timer, TenTicksQueueOnePollAndAPendingOneIsNotRepeated)
{
    atevent_reset(g_atevent);
    // The poll counter starts at 0 in this process.
    int ev = 0;
    // Calls the tick directly, without a running timer. Every tenth call asks for a poll.
    for (int i = 0; i < 10; ++i)
        ats_timer_tick(SIGALRM);
    ASSERT_EQ(atevent_pop(g_atevent, ev), 0);
    EXPECT_EQ(ev, AT_POLL_E);
    // The count starts again after a poll, so nine more ticks queue nothing and the tenth, below,
    // does.
    for (int i = 0; i < 9; ++i)
        ats_timer_tick(SIGALRM);
    EXPECT_TRUE(atevent_empty(g_atevent));
    ats_timer_tick(SIGALRM);
    EXPECT_TRUE(atevent_pending(g_atevent, AT_POLL_E));
    for (int i = 0; i < 10; ++i)
        ats_timer_tick(SIGALRM);
    ASSERT_EQ(atevent_pop(g_atevent, ev), 0);
    EXPECT_EQ(atevent_pop(g_atevent, ev), -1) << "a pending poll is not queued twice";
    const int before = g_wait_ticks;
    // Each tick also raises g_wait_ticks by one, whether or not a poll is due.
    ats_timer_tick(SIGALRM);
    EXPECT_EQ(g_wait_ticks, before + 1);
}

void other_handler(int) {}

TEST(Timer, SecondStartLeavesTheFirstInForceAndStopRestores)
{
    struct sigaction old = current(SIGALRM);
    ats_timer_record timer;
    std::memset(&timer, 0, sizeof timer);
    sigset_t alrm;
    sigemptyset(&alrm);
    sigaddset(&alrm, SIGALRM);
    // A delivered tick would also move the poll counter on, and the ten-tick test depends on its
    // value.
    sigprocmask(SIG_BLOCK, &alrm, nullptr); // no tick reaches the test meanwhile
    EXPECT_EQ(ats_timer_start(&timer, 1500, ats_timer_tick), 0);
    // Returns 1 and changes nothing: the checks below still find the first interval, 1500 ms as 1
    // s and 500000 us, and the first handler.
    EXPECT_EQ(ats_timer_start(&timer, 50, other_handler), 1);
    itimerval now;
    getitimer(ITIMER_REAL, &now);
    EXPECT_EQ(now.it_interval.tv_sec, 1);
    EXPECT_EQ(now.it_interval.tv_usec, 500000);
    EXPECT_EQ(current(SIGALRM).sa_handler, ats_timer_tick);
    EXPECT_EQ(current(SIGALRM).sa_flags & SA_RESTART, 0);
    EXPECT_EQ(ats_timer_stop(&timer), 0);
    getitimer(ITIMER_REAL, &now);
    EXPECT_EQ(now.it_interval.tv_sec, 0);
    // A zero it_value means the timer is disarmed; a zero interval alone would still allow one
    // last expiry.
    EXPECT_EQ(now.it_value.tv_sec, 0);
    EXPECT_EQ(now.it_value.tv_usec, 0);
    EXPECT_EQ(current(SIGALRM).sa_handler, old.sa_handler);
    // Stopping a timer that is already stopped succeeds as well.
    EXPECT_EQ(ats_timer_stop(&timer), 0);
    // Comes after the stop, when no new tick can arrive and the old disposition is back in place.
    sigprocmask(SIG_UNBLOCK, &alrm, nullptr);
}

} // namespace
