// The request, reply and voice event queues and the service of one client request.
#include "tessard/core/msg_service.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "common/gateway_root.h"
#include "common/unique_fd.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/card_services.h"
#include "tessard/core/daemon_limits.h"
#include "tessard/core/daemon_log.h"
#include "tessard/core/report_slots.h"
#include "tessard/platform/msgapi.h"

ats_event_msg g_stAtToOther;
int g_voice_mq_id = -1;

namespace {

constexpr int QUEUE_PERMS = 0660;
constexpr long RETRY_NS = 200L * 1000 * 1000;
constexpr long REPLY_RETRY_NS = 20L * 1000 * 1000;

// Events are being dropped because the voice event queue is full.
bool g_events_dropping = false;

void pause_200ms()
{
    const timespec wait = {0, RETRY_NS};
    nanosleep(&wait, nullptr);
}

key_t queue_key(const std::string &bin, int project, bool retry)
{
    for (;;) {
        const key_t key = ftok(bin.c_str(), project);
        if (key != -1 || !retry)
            return key;
        pause_200ms();
    }
}

int queue_id(key_t key)
{
    for (;;) {
        const int id = msgget(key, IPC_CREAT | QUEUE_PERMS);
        if (id != -1)
            return id;
        pause_200ms();
    }
}

// The most an unprivileged process may give a queue (the system's default
// queue size), or 0 when unknown.
unsigned long system_queue_limit()
{
    char text[32] = "";
    const gw::unique_fd fd(open("/proc/sys/kernel/msgmnb", O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return 0;
    const ssize_t n = read(fd.get(), text, sizeof text - 1);
    return n > 0 ? std::strtoul(text, nullptr, 10) : 0;
}

// Lets the reply queue hold ATS_REPLY_QUEUE_RECORDS replies, or as many as
// the system allows: beyond its default queue size only a privileged
// process may go.
void raise_reply_capacity(int qid)
{
    struct msqid_ds ds;
    const msglen_t want = ATS_REPLY_QUEUE_RECORDS * ATS_CMD_MSG_TEXT_SIZE;
    if (msgctl(qid, IPC_STAT, &ds) != 0 || ds.msg_qbytes >= want)
        return;
    const msglen_t had = ds.msg_qbytes;
    ds.msg_qbytes = want;
    if (msgctl(qid, IPC_SET, &ds) == 0)
        return;
    const int err = errno;
    const unsigned long limit = system_queue_limit();
    if (err == EPERM && limit > had) {
        ds.msg_qbytes = static_cast<msglen_t>(limit);
        if (msgctl(qid, IPC_SET, &ds) == 0)
            return;
    }
    ATS_LOG(1, "reply queue stays at %lu bytes: %s\n", static_cast<unsigned long>(had),
            std::strerror(err));
}

long elapsed_ms(const timespec &since)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

// Sends a reply; a full queue (a client that reads slowly) is retried for
// ATS_REPLY_RETRY_MS.  0, or the error of the last try.
int send_reply(const ats_cmd_msg &rec)
{
    int ready_err = 0;
    (void)check_server_ready(&ready_err);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int send_err = 0;
        if (send_to_msgqueue(snd_mq_id, &rec, &send_err) == 0)
            return 0;
        if (send_err != EAGAIN || elapsed_ms(start) >= ATS_REPLY_RETRY_MS)
            return send_err;
        const timespec pause = {0, REPLY_RETRY_NS};
        nanosleep(&pause, nullptr);
    }
}

const char *base_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Announces the outcome of a message-type-8 request as an event of type 1.
void send_result_event(const ats_cmd_msg &rec)
{
    std::memset(&g_stAtToOther, 0, sizeof g_stAtToOther);
    g_stAtToOther.mtype = ATS_EVT_CMD_RESULT;
    g_stAtToOther.data[0] = 1;
    g_stAtToOther.data[1] = rec.rsp.status == ATS_RSP_OK ? 1 : 0;
    std::fprintf(stderr, "\r\n[%s:L%d]report. ret:%d,MatchStr[%.99s]", base_name(__FILE__),
                 __LINE__, g_stAtToOther.data[1], rec.rsp.match);
    ats_send_event();
}

void serve_send(ats_cmd_msg &rec, int *err)
{
    rec.req.cmd[ATS_CMD_TEXT_SIZE - 1] = '\0';
    if (std::strstr(rec.req.cmd, "+CMGS") != nullptr ||
        std::strstr(rec.req.cmd, "+CMGW") != nullptr) {
        (void)ats_send_two_part(&rec, err);
        return;
    }
    if (at_send_normal_cmd_msg(&rec, err) != 0)
        rec.rsp.status = ATS_RSP_ERROR;
    if (rec.mtype == ATS_MSG_EVENT)
        send_result_event(rec);
}

} // namespace

void ats_send_event()
{
    // Nobody may be reading the voice event queue: an event that meets a
    // full queue is dropped at once instead of holding up the daemon, and
    // that is logged once until an event goes through again.
    int rc;
    do
        rc = msgsnd(g_voice_mq_id, &g_stAtToOther, ATS_EVENT_TEXT_SIZE, IPC_NOWAIT);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        g_events_dropping = false;
    } else if (errno == EAGAIN && !g_events_dropping) {
        g_events_dropping = true;
        ATS_LOG(1, "voice event queue full: events dropped until it has room\n");
    }
}

void ats_send_card_state_event(bool up)
{
    std::memset(&g_stAtToOther, 0, sizeof g_stAtToOther);
    g_stAtToOther.mtype = ATS_EVT_CARD_STATE;
    g_stAtToOther.data[0] = 1;
    g_stAtToOther.data[1] = 0;
    g_stAtToOther.data[2] = up ? 1 : 0;
    ats_send_event();
}

void ats_msgq_init()
{
    const std::string bin = gw::root_path("/bin");
    const key_t spare_key = queue_key(bin, 't', false);
    const key_t request_key = queue_key(bin, 'r', true);
    const key_t reply_key = queue_key(bin, 's', true);
    const key_t voice_key = queue_key(bin, 'v', true);
    if (spare_key != -1)
        (void)msgget(spare_key, IPC_CREAT | QUEUE_PERMS);
    rcv_mq_id = queue_id(request_key);
    snd_mq_id = queue_id(reply_key);
    raise_reply_capacity(snd_mq_id);
    g_voice_mq_id = queue_id(voice_key);
    (void)clear_msg_from_queue(snd_mq_id, 0);
    (void)clear_msg_from_queue(rcv_mq_id, 0);
}

int ats_serve_client_request(int *err)
{
    int ready_err = 0;
    (void)check_server_ready(&ready_err);
    ats_cmd_msg rec;
    std::memset(&rec, 0, sizeof rec);
    if (read_from_msgqueue(rcv_mq_id, &rec, 0, err) < 0)
        return -1;
    if (rec.mtype >= ATS_MSG_INVALID)
        return -1;

    bool reply = rec.mtype != ATS_MSG_EVENT;
    switch (rec.req_type) {
    case ATS_REQ_SEND:
        serve_send(rec, err);
        break;
    case ATS_REQ_COLLECT: {
        ats_cmd_msg copy = rec;
        ats_copy_match(copy);
        (void)ats_wait_response(&copy, err);
        reply = false;
        break;
    }
    case ATS_REQ_QUERY: {
        int32_t status = 0;
        (void)ats_card().query_report(&rec, &status);
        break;
    }
    case ATS_REQ_STORE:
        (void)ats_store_client_report(&rec, err);
        reply = false;
        break;
    default:
        std::memset(&rec.rsp, 0, sizeof rec.rsp);
        rec.rsp.status = ATS_RSP_NOT_SUPPORTED;
        rec.rsp.trailer = 0;
        break;
    }
    if (!reply)
        return 0;

    const int send_err = send_reply(rec);
    if (send_err != 0) {
        // A queue removed while nobody waited on it is reported as an
        // invalid id: either way it is gone, which orders the exit.  A full
        // one only loses this reply.
        if (send_err == EIDRM || send_err == EINVAL)
            *err = EIDRM;
        else
            ATS_LOG(1, "reply to pid %d dropped: %s\n", static_cast<int>(rec.pid),
                    std::strerror(send_err));
        return -1;
    }
    // Only a real process is woken: 0 means none, and a negative pid would
    // signal a whole process group or every process.
    if (rec.pid > 0)
        (void)kill(rec.pid, SIGUSR2);
    return 0;
}
