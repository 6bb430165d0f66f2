// The request record: any 2192 bytes posted on the request queue, served as
// the daemon serves them, with the card answering from the input's tail.
//
// Input: 4 bytes of message type (host order; taken as 1 to 12, so invalid
// types are posted too), 2188 bytes of record (missing bytes are zero), then
// what the card sends before its port closes.  The requester pid is replaced
// by 0 or this process (its SIGUSR2 ignored), so no other process is woken.
// A thread stands in for the daemon's one-second tick, once a millisecond, so
// that a command's time-out ends its wait as in the daemon, only sooner.
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tessard/core/at_records.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/card_services.h"
#include "tessard/core/daemon_state.h"
#include "tessard/core/msg_service.h"
#include "tessard/platform/msgapi.h"
#include "tessard/state/report_dispatch.h"
#include "fuzz_support.h"

namespace {

constexpr size_t RECORD_BYTES = 4 + ATS_CMD_MSG_TEXT_SIZE;

int private_queue()
{
    const int id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (id < 0)
        abort();
    return id;
}

void drain(int queue)
{
    struct {
        long mtype;
        char text[4096];
    } msg;
    while (msgrcv(queue, &msg, sizeof msg.text, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
}

int request_q, reply_q, voice_q;

void remove_queues()
{
    msgctl(request_q, IPC_RMID, nullptr);
    msgctl(reply_q, IPC_RMID, nullptr);
    msgctl(voice_q, IPC_RMID, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("GATEWAY_ROOT", fuzz::scratch_dir().c_str(), 1);
    request_q = private_queue();
    reply_q = private_queue();
    voice_q = private_queue();
    atexit(remove_queues);
    rcv_mq_id = request_q;
    snd_mq_id = reply_q;
    g_voice_mq_id = voice_q;
    // Report queries are answered from the slots, as in the daemon.
    ats_set_card_services({.query_report = ats_query_report});
    std::thread([] {
        for (;;) {
            usleep(1000);
            g_wait_ticks = g_wait_ticks + 1;
        }
    }).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Set here, not once: libFuzzer takes SIGUSR2 over after initialising.
    signal(SIGUSR2, SIG_IGN);
    std::string_view rest = fuzz::text(data, size);
    uint8_t raw[RECORD_BYTES] = {};
    memcpy(raw, rest.data(), std::min(rest.size(), RECORD_BYTES));
    rest.remove_prefix(std::min(rest.size(), RECORD_BYTES));
    if (rest.size() > 60000)
        return -1;

    ats_cmd_msg rec;
    memset(&rec, 0, sizeof rec);
    int32_t type;
    memcpy(&type, raw, 4);
    rec.mtype = 1 + static_cast<long>(static_cast<uint32_t>(type) % 12);
    memcpy(reinterpret_cast<char *>(&rec) + sizeof(long), raw + 4, ATS_CMD_MSG_TEXT_SIZE);
    rec.pid = rec.pid & 1 ? static_cast<int32_t>(getpid()) : 0;
    if (msgsnd(request_q, &rec, ATS_CMD_MSG_TEXT_SIZE, IPC_NOWAIT) != 0)
        abort();

    int card[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, card) != 0)
        abort();
    if (!rest.empty() && write(card[1], rest.data(), rest.size()) != static_cast<ssize_t>(rest.size()))
        abort();
    // The card sends nothing more (its port then reads as closed) but still
    // takes what the daemon writes.
    if (shutdown(card[1], SHUT_WR) != 0)
        abort();
    g_card_fd = card[0];
    ats_transport_reset();

    int err = 0;
    (void)ats_serve_client_request(&err);

    close(card[0]);
    close(card[1]);
    g_card_fd = -1;
    ats_transport_reset();
    drain(request_q);
    drain(reply_q);
    drain(voice_q);
    return 0;
}
