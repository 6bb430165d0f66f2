// tessctl's link to a running tessard: its pid, its queues, one request and its reply, voice events.
#include "tools/tessctl/daemon_link.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "common/gateway_root.h"
#include "tessard/platform/msgapi.h"

namespace tessctl {
namespace {

// Must be the signal number the daemon listens for, as nothing else tells it here that a request
// has been queued.
constexpr int request_signal = 41;
constexpr const char *pid_file = "/var/at/tessa.pid";

const char *queue_name(char project)
{
    switch (project) {
    case 'r':
        return "request";
    case 's':
        return "reply";
    case 'v':
        return "voice event";
    default:
        return "unknown";
    }
}

// The monotonic clock keeps a deadline valid when the wall clock is set during a wait.
long now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// SIGUSR2, the daemon's wake-up after the reply, is blocked for the whole
// wait and taken here, so it can neither end this process nor be missed.
void wait_for_wakeup(int ms)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    // The split keeps the nanoseconds below one second, as timespec requires: 1500 ms becomes 1 s
    // and 500000000 ns.
    const timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    (void)sigtimedwait(&set, nullptr, &t);
}

void ignore_wakeup(int) {}

}  // namespace

int daemon_pid(std::string &error)
{
    const std::string path = gw::root_path(pid_file);
    const int pid = get_pid(path.c_str());
    if (pid <= 0) {
        error = "tessard is not running (no pid in " + path + ")";
        return -1;
    }
    // Signal 0 delivers nothing and only tests that the process exists. EPERM means it exists but
    // belongs to another user, so it counts as alive.
    if (kill(pid, 0) != 0 && errno != EPERM) {
        error = "tessard is not running (pid " + std::to_string(pid) + " of " + path +
                " is gone)";
        return -1;
    }
    return pid;
}

int queue_id(char project, std::string &error)
{
    const std::string bin = gw::root_path("/bin");
    const key_t key = ftok(bin.c_str(), project);
    // Without IPC_CREAT, msgget only finds an existing queue. A failed ftok is kept away from
    // msgget, since -1 is no usable key.
    const int id = key == -1 ? -1 : msgget(key, 0);
    if (id < 0) {
        error = std::string("tessard's ") + queue_name(project) + " queue (keyed from " + bin +
                ") does not exist: " + std::strerror(errno) + "; is tessard running?";
    }
    return id;
}

bool round_trip(ats_cmd_msg &req, int wait_ms, std::string &error)
{
    const int pid = daemon_pid(error);
    if (pid < 0)
        return false;
    const int rq = queue_id('r', error);
    // The second lookup is skipped when the first fails, so `error` keeps the first cause and one
    // test of sq covers both.
    const int sq = rq < 0 ? -1 : queue_id('s', error);
    if (sq < 0)
        return false;

    // A wake-up that comes after the wait (the daemon signals after it has
    // sent the reply) lands in a handler that does nothing.
    struct sigaction sa = {};
    sa.sa_handler = ignore_wakeup;
    sigemptyset(&sa.sa_mask);
    (void)sigaction(SIGUSR2, &sa, nullptr);
    // Blocking starts before the request is posted, because a fast daemon could signal before the
    // first wait. `old` is put back at the end, whatever the outcome.
    sigset_t usr2, old;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    (void)sigprocmask(SIG_BLOCK, &usr2, &old);

    req.pid = static_cast<int32_t>(getpid());
    // The low 30 bits of the clock always fit a positive int32_t; the number starts over after
    // about 12 days.
    req.seq = static_cast<int32_t>(now_ms() & 0x3fffffff);
    int err = 0;
    bool got = false;
    // The request is queued before the signal goes out, so the daemon finds it there when it
    // wakes.
    if (send_to_msgqueue(rq, &req, &err) != 0) {
        error = std::string("cannot post the request: ") + std::strerror(err);
    } else if (kill(pid, request_signal) != 0) {
        error = std::string("cannot signal tessard: ") + std::strerror(errno);
    } else {
        const int32_t seq = req.seq;
        const long deadline = now_ms() + wait_ms;
        ats_cmd_msg reply;
        // The queue is read before each sleep, so a reply already there is taken without waiting.
        // An empty queue (ENOMSG) leads to a sleep of at most 50 ms, which means a missing wake-up
        // costs a short delay and not the reply; other read errors end the loop.
        while (!got && now_ms() < deadline) {
            if (read_from_msgqueue(sq, &reply, 0, &err) < 0) {
                if (err != ENOMSG) {
                    error = std::string("cannot read the reply queue: ") + std::strerror(err);
                    break;
                }
                wait_for_wakeup(50);
                continue;
            }
            // The pid alone would also accept a late reply to an earlier request of this same
            // process.
            if (reply.pid == req.pid && reply.seq == seq) {
                req = reply;
                got = true;
            } else {
                // Another requester's reply: back on the queue for its owner.
                (void)send_to_msgqueue(sq, &reply, &err);
                // The pause gives the owner time to fetch its reply; without it this loop could
                // pick the same message up again at once.
                wait_for_wakeup(10);
            }
        }
        if (!got && error.empty())
            error = "no reply from tessard within " + std::to_string(wait_ms / 1000) + " s";
    }
    (void)sigprocmask(SIG_SETMASK, &old, nullptr);
    return got;
}

bool next_event(int voice_qid, ats_event_msg &event, std::string &error)
{
    // Type 0 takes the oldest message of whatever type, blocking until there is one. MSG_NOERROR
    // cuts an overlong message to the buffer size, where msgrcv would otherwise fail with E2BIG.
    const ssize_t n = msgrcv(voice_qid, &event, ATS_EVENT_TEXT_SIZE, 0, MSG_NOERROR);
    if (n >= 0) {
        // n doesn't count mtype. A shorter event gets its tail cleared, so bytes left in the
        // caller's buffer by an earlier event aren't decoded as fields.
        if (static_cast<std::size_t>(n) < ATS_EVENT_TEXT_SIZE)
            std::memset(event.data + n, 0, ATS_EVENT_TEXT_SIZE - static_cast<std::size_t>(n));
        return true;
    }
    error = errno == EINTR ? "" : std::string("the voice event queue: ") + std::strerror(errno);
    return false;
}

}  // namespace tessctl
