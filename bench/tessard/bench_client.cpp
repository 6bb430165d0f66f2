// Round trips for the request benchmark, timed without an interpreter in
// the way; prints "median_us p99_us" of COUNT round trips.
//
//   bench_client tessard ROOT PID COUNT   AT+CSQ requests: the record on the
//                                         request queue, signal 41, the reply
//   bench_client echo REQUEST_QID REPLY_QID COUNT
//                                         the same record through msg_echo
//   bench_client pty PATH COUNT           "AT+CSQ\r" on a pty in raw mode,
//                                         read until the "OK" line
#include <fcntl.h>
#include <signal.h>
#include <sys/msg.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tessard/core/at_records.h"

namespace {

constexpr int SIG_REQUEST = 41;
constexpr size_t RECORD_TEXT = ATS_CMD_MSG_TEXT_SIZE;
// A peer that never answers ends the run instead of hanging it.
constexpr unsigned RUN_LIMIT_S = 120;

using clock_type = std::chrono::steady_clock;

[[noreturn]] void fail(const char *what)
{
    perror(what);
    exit(1);
}

ats_cmd_msg csq_request()
{
    ats_cmd_msg msg;
    memset(&msg, 0, sizeof msg);
    msg.mtype = ATS_MSG_CLIENT;
    msg.req_type = ATS_REQ_SEND;
    msg.timeout = 3;
    strcpy(msg.req.cmd, "AT+CSQ");
    strcpy(msg.req.match, "+CSQ");
    return msg;
}

void send_record(int qid, const ats_cmd_msg &msg)
{
    while (msgsnd(qid, &msg, RECORD_TEXT, 0) != 0)
        if (errno != EINTR)
            fail("msgsnd");
}

void receive_record(int qid, ats_cmd_msg &msg)
{
    while (msgrcv(qid, &msg, RECORD_TEXT, 0, 0) < 0)
        if (errno != EINTR)
            fail("msgrcv");
}

int queue(const std::string &root, char project)
{
    const key_t key = ftok((root + "/bin").c_str(), project);
    if (key == -1)
        fail("ftok");
    const int id = msgget(key, 0);
    if (id < 0)
        fail("msgget");
    return id;
}

template <typename F>
std::vector<double> times(int count, F once)
{
    std::vector<double> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto start = clock_type::now();
        once();
        out.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
    }
    return out;
}

void report(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    const size_t n = t.size();
    const double median = n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    printf("%.1f %.1f\n", median, t[std::min(n - 1, n * 99 / 100)]);
}

void tessard(const std::string &root, pid_t pid, int count)
{
    const int request = queue(root, 'r');
    const int reply = queue(root, 's');
    const ats_cmd_msg msg = csq_request();
    ats_cmd_msg answer;
    const auto once = [&] {
        send_record(request, msg);
        if (kill(pid, SIG_REQUEST) != 0)
            fail("kill");
        receive_record(reply, answer);
        if (answer.rsp.status != ATS_RSP_OK) {
            fprintf(stderr, "bench_client: reply status %d\n", answer.rsp.status);
            exit(1);
        }
    };
    once();  // the first request also sorts out what the card sent before
    report(times(count, once));
}

void echo(int in, int out, int count)
{
    const ats_cmd_msg msg = csq_request();
    ats_cmd_msg answer;
    report(times(count, [&] {
        send_record(in, msg);
        receive_record(out, answer);
    }));
}

void pty(const char *path, int count)
{
    const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fail(path);
    termios t;
    if (tcgetattr(fd, &t) != 0)
        fail("tcgetattr");
    cfmakeraw(&t);
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        fail("tcsetattr");
    std::string got;
    // Writes one command and reads until its "OK" line.
    const auto exchange = [&](const char *cmd) {
        const ssize_t length = static_cast<ssize_t>(strlen(cmd));
        if (write(fd, cmd, static_cast<size_t>(length)) != length)
            fail("write");
        got.clear();
        char buf[512];
        while (got.find("OK\r\n") == std::string::npos) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail("read");
            got.append(buf, static_cast<size_t>(n));
        }
    };
    exchange("ATE0\r");  // no echo, as the daemon runs the card
    const auto once = [&] { exchange("AT+CSQ\r"); };
    report(times(count, once));
    close(fd);
}

}  // namespace

int main(int argc, char **argv)
{
    alarm(RUN_LIMIT_S);
    if (argc == 5 && strcmp(argv[1], "tessard") == 0) {
        tessard(argv[2], static_cast<pid_t>(atoi(argv[3])), atoi(argv[4]));
    } else if (argc == 5 && strcmp(argv[1], "echo") == 0) {
        echo(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    } else if (argc == 4 && strcmp(argv[1], "pty") == 0) {
        pty(argv[2], atoi(argv[3]));
    } else {
        fprintf(stderr, "usage: bench_client tessard ROOT PID COUNT | echo QIN QOUT COUNT | pty PATH COUNT\n");
        return 2;
    }
    return 0;
}
