// The request, reply and voice event queues and the service of one client request.
#include "tessard/core/msg_service.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "common/gateway_root.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/card_services.h"
#include "tessard/core/report_slots.h"
#include "tessard/platform/msgapi.h"

ats_event_msg g_stAtToOther;
int g_voice_mq_id = -1;

namespace {

constexpr int QUEUE_PERMS = 0660;
constexpr long RETRY_NS = 200L * 1000 * 1000;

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
    (void)msgsnd(g_voice_mq_id, &g_stAtToOther, ATS_EVENT_TEXT_SIZE, 0);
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
        (void)ats_query_report(&rec, &status);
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

    (void)check_server_ready(&ready_err);
    int send_err = 0;
    if (send_to_msgqueue(snd_mq_id, &rec, &send_err) != 0) {
        // A removed queue still means exit; a full one only loses this reply.
        if (send_err == EIDRM)
            *err = EIDRM;
        return -1;
    }
    // Only a real process is woken: 0 means none, and a negative pid would
    // signal a whole process group or every process.
    if (rec.pid > 0)
        (void)kill(rec.pid, SIGUSR2);
    return 0;
}
