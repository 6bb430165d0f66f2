// Numbers of the daemon's own signals, and the set that the main loop holds back while it edits shared state.
#pragma once

#include <csignal>

constexpr int ATS_SIG_REQUEST = 41; // a client posted a request
constexpr int ATS_SIG_POLL = 42;    // poll the card now
constexpr int ATS_SIG_SMS = 48;     // sent to the SMS program on a new message

// The call-answer signal: 98 where the system has real-time signals above it,
// else the highest real-time signal minus one (63 on x86 Linux).
int ats_answer_signal();

// The signals whose handlers push into the event ring or set a work flag:
// SIGALRM, SIGUSR2, 41, 42 and the answer signal.
void ats_work_signals(sigset_t &set);

// Holds the work signals back for the lifetime of the object (the previous
// mask comes back at its end).
class ats_signal_hold {
  public:
    ats_signal_hold();
    ~ats_signal_hold();
    ats_signal_hold(const ats_signal_hold &) = delete;
    ats_signal_hold &operator=(const ats_signal_hold &) = delete;
    const sigset_t &previous() const { return old_; }

  private:
    sigset_t old_;
};
