// System V message-queue wrappers for the daemon's request and reply queues.
#include "tessard/platform/msgapi.h"

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>

int rcv_mq_id = -1;
int snd_mq_id = -1;

namespace {

// The message as the kernel sees it: the platform's long type, then the text.
struct queue_msg {
    long type;
    char text[MSGAPI_MSG_TEXT_SIZE];
};

void set_err(int *err, int value)
{
    if (err != nullptr)
        *err = value;
}

// One receive without waiting; an over-long message is cut (MSG_NOERROR) so it
// is consumed instead of blocking the queue for good.
ssize_t receive(int qid, queue_msg &msg, long msg_type)
{
    ssize_t n;
    do
        n = msgrcv(qid, &msg, sizeof msg.text, msg_type, IPC_NOWAIT | MSG_NOERROR);
    while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

extern "C" int read_from_msgqueue(int qid, void *msg, long msg_type, int *err)
{
    if (msg == nullptr) {
        set_err(err, EINVAL);
        return -1;
    }
    queue_msg in;
    ssize_t n = receive(qid, in, msg_type);
    if (n < 0) {
        // A queue removed while nobody waited on it is reported by the kernel
        // as an invalid id; the caller was handed a valid id, so it is gone.
        set_err(err, errno == EINVAL && qid >= 0 ? EIDRM : errno);
        return -1;
    }
    std::memset(in.text + n, 0, sizeof in.text - static_cast<std::size_t>(n));
    std::memcpy(msg, &in, sizeof in);
    set_err(err, 0);
    return static_cast<int>(n);
}

extern "C" int send_to_msgqueue(int qid, const void *msg, int *err)
{
    if (msg == nullptr) {
        set_err(err, EINVAL);
        return -1;
    }
    queue_msg out;
    std::memcpy(&out, msg, sizeof out);
    int rc;
    do
        rc = msgsnd(qid, &out, sizeof out.text, IPC_NOWAIT);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        set_err(err, errno);
        return -1;
    }
    set_err(err, 0);
    return 0;
}

extern "C" int check_server_ready(int *err)
{
    struct msqid_ds ds;
    const int ids[] = {rcv_mq_id, snd_mq_id};
    for (int qid : ids) {
        if (msgctl(qid, IPC_STAT, &ds) < 0) {
            set_err(err, errno);
            return -1;
        }
    }
    return 0;
}

extern "C" int clear_msg_from_queue(int qid, long msg_type)
{
    queue_msg discard;
    int count = 0;
    for (;;) {
        if (receive(qid, discard, msg_type) >= 0) {
            ++count;
            continue;
        }
        return errno == ENOMSG ? count : -1;
    }
}

extern "C" int remove_msg_queue(int qid)
{
    return msgctl(qid, IPC_RMID, nullptr) < 0 ? -1 : 0;
}
