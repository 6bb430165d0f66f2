// The daemon's signal numbers and the hold on its work signals.
#include "tessard/core/signal_set.h"

int ats_answer_signal()
{
    return SIGRTMAX > 98 ? 98 : SIGRTMAX - 1;
}

void ats_work_signals(sigset_t &set)
{
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, ATS_SIG_REQUEST);
    sigaddset(&set, ATS_SIG_POLL);
    sigaddset(&set, ats_answer_signal());
}

ats_signal_hold::ats_signal_hold()
{
    sigset_t set;
    ats_work_signals(set);
    // Cannot fail with a valid set and how.
    sigprocmask(SIG_BLOCK, &set, &old_);
}

ats_signal_hold::~ats_signal_hold()
{
    sigprocmask(SIG_SETMASK, &old_, nullptr);
}
