// Queue wrappers on real System V message queues: whole records, any type, cut and removed queues.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "tessard/platform/msgapi.h"

namespace {

// Exercises the queue wrappers on real kernel queues, with a fresh private queue for each test.
// Most tests send and read through the wrappers; raw msgsnd and msgctl calls produce messages and
// limits that the wrappers would not. Results come back as a return value plus an error number
// stored through the last pointer. The readiness check instead takes its two queues from the
// globals rcv_mq_id and snd_mq_id, which are reset after each test.
struct record {
    long type;
    char text[MSGAPI_MSG_TEXT_SIZE];
};

// On the 32-bit target the record is the documented 2192 bytes.
static_assert(sizeof(long) != 4 || sizeof(record) == 2192);

class MsgQueue : public testing::Test {
protected:
    void SetUp() override
    {
        qid = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        ASSERT_GE(qid, 0) << std::strerror(errno);
    }
    // System V queues outlive the process, so the queue has to be removed explicitly. The global
    // ids go back to -1 so that a later test does not pick up a dead queue.
    void TearDown() override
    {
        if (qid >= 0)
            msgctl(qid, IPC_RMID, nullptr);
        rcv_mq_id = -1;
        snd_mq_id = -1;
    }
    // The whole record is cleared first, and strncpy stops one byte short, so the text is always
    // terminated and no stray bytes reach the whole-record comparison.
    static record make(long type, const char *text)
    {
        record r;
        std::memset(&r, 0, sizeof r);
        r.type = type;
        std::strncpy(r.text, text, sizeof r.text - 1);
        return r;
    }
    int qid = -1;
};

TEST_F(MsgQueue, WholeRecordGoesAndComesBack)
{
    record out = make(5, "AT+CSQ");
    out.text[MSGAPI_MSG_TEXT_SIZE - 1] = 'z';  // the last byte travels too
    int err = -1;
    ASSERT_EQ(send_to_msgqueue(qid, &out, &err), 0);
    EXPECT_EQ(err, 0);
    record in;
    // Fills the target with a non-zero pattern, so bytes that the read leaves alone differ from
    // the zeros that were sent.
    std::memset(&in, 0xaa, sizeof in);
    // The count covers the text alone, without the leading type, as msgrcv counts it.
    EXPECT_EQ(read_from_msgqueue(qid, &in, 0, &err), MSGAPI_MSG_TEXT_SIZE);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
}

TEST_F(MsgQueue, ReadsAnyTypeInArrivalOrderOrOneType)
{
    int err = 0;
    // The types are sent as 8, 5, 9. Asking for 5 takes the middle message, and then type 0
    // returns the remaining two in arrival order, 8 before 9.
    for (long type : {8L, 5L, 9L}) {
        record r = make(type, "x");
        ASSERT_EQ(send_to_msgqueue(qid, &r, &err), 0);
    }
    record in;
    ASSERT_GE(read_from_msgqueue(qid, &in, 5, &err), 0);
    EXPECT_EQ(in.type, 5);
    ASSERT_GE(read_from_msgqueue(qid, &in, 0, &err), 0);
    EXPECT_EQ(in.type, 8);
    ASSERT_GE(read_from_msgqueue(qid, &in, 0, &err), 0);
    EXPECT_EQ(in.type, 9);
}

TEST_F(MsgQueue, EmptyQueueFailsAtOnceWithEnomsg)
{
    record in;
    int err = 0;
    EXPECT_EQ(read_from_msgqueue(qid, &in, 0, &err), -1);
    EXPECT_EQ(err, ENOMSG);
}

TEST_F(MsgQueue, ShortMessageIsZeroFilledAndLongOneIsCutAndConsumed)
{
    struct {
        long type;
        char text[3000];
    } big;
    std::memset(&big, 'L', sizeof big);
    big.type = 5;
    // Sent with msgsnd directly, because the text of 3000 bytes is larger than a record can hold.
    ASSERT_EQ(msgsnd(qid, &big, sizeof big.text, 0), 0);
    struct {
        long type;
        char text[10];
    } small;
    small.type = 5;
    // The text has a zero byte after "AT" and more bytes behind it. All ten must arrive, so the
    // length comes from the message and not from a terminator.
    std::memcpy(small.text, "AT\0junkjun", sizeof small.text);
    ASSERT_EQ(msgsnd(qid, &small, sizeof small.text, 0), 0);

    record in;
    int err = 0;
    EXPECT_EQ(read_from_msgqueue(qid, &in, 0, &err), MSGAPI_MSG_TEXT_SIZE);
    EXPECT_EQ(in.text[MSGAPI_MSG_TEXT_SIZE - 1], 'L');
    std::memset(&in, 0xaa, sizeof in);
    // Getting the ten-byte message here proves that the cut-off rest of the long one was dropped
    // and not left in the queue. The pattern set before the read shows whether the tail was really
    // zeroed.
    EXPECT_EQ(read_from_msgqueue(qid, &in, 0, &err), 10);
    EXPECT_EQ(std::memcmp(in.text, small.text, 10), 0);
    for (std::size_t i = 10; i < sizeof in.text; ++i)
        ASSERT_EQ(in.text[i], 0) << i;
    EXPECT_EQ(read_from_msgqueue(qid, &in, 0, &err), -1);
}

TEST_F(MsgQueue, RemovedQueueReadsAsEidrm)
{
    ASSERT_EQ(remove_msg_queue(qid), 0);
    record in;
    int err = 0;
    EXPECT_EQ(read_from_msgqueue(qid, &in, 0, &err), -1);
    EXPECT_EQ(err, EIDRM);
    record out = make(5, "x");
    EXPECT_EQ(send_to_msgqueue(qid, &out, &err), -1);
    EXPECT_NE(err, 0);
    EXPECT_EQ(remove_msg_queue(qid), -1);
    // The queue is already gone, so this keeps TearDown from removing it again.
    qid = -1;
}

TEST_F(MsgQueue, FullQueueDoesNotBlockTheSender)
{
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(qid, IPC_STAT, &ds), 0);
    // The limit counts text bytes. The first record fills it exactly, so the second has to fail
    // with EAGAIN instead of waiting for a reader.
    ds.msg_qbytes = MSGAPI_MSG_TEXT_SIZE;  // room for exactly one record
    ASSERT_EQ(msgctl(qid, IPC_SET, &ds), 0);
    record r = make(5, "x");
    int err = 0;
    ASSERT_EQ(send_to_msgqueue(qid, &r, &err), 0);
    EXPECT_EQ(send_to_msgqueue(qid, &r, &err), -1);
    EXPECT_EQ(err, EAGAIN);
}

TEST_F(MsgQueue, ClearDiscardsWaitingMessages)
{
    int err = 0;
    for (int i = 0; i < 3; ++i) {
        // Uses the types 5, 6 and 7, so clearing with type 0 has to discard all of them. The
        // result is the number discarded, which is 0 for an empty queue and -1 for an invalid one.
        record r = make(5 + i, "x");
        ASSERT_EQ(send_to_msgqueue(qid, &r, &err), 0);
    }
    EXPECT_EQ(clear_msg_from_queue(qid, 0), 3);
    EXPECT_EQ(clear_msg_from_queue(qid, 0), 0);
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(qid, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_qnum, 0u);
    EXPECT_EQ(clear_msg_from_queue(-1, 0), -1);
}

TEST_F(MsgQueue, ServerReadyNeedsBothQueues)
{
    int other = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    ASSERT_GE(other, 0);
    rcv_mq_id = qid;
    snd_mq_id = other;
    int err = 0;
    EXPECT_EQ(check_server_ready(&err), 0);
    EXPECT_EQ(check_server_ready(nullptr), 0);
    // Removing just one of the two queues is enough to make the check fail, even though the other
    // still exists.
    msgctl(other, IPC_RMID, nullptr);
    EXPECT_EQ(check_server_ready(&err), -1);
    EXPECT_NE(err, 0);
}

TEST_F(MsgQueue, NullRecordIsRefused)
{
    int err = 0;
    EXPECT_EQ(read_from_msgqueue(qid, nullptr, 0, &err), -1);
    // The error number must be set for a null record too, so callers can read it after any of
    // these failures.
    EXPECT_EQ(err, EINVAL);
    EXPECT_EQ(send_to_msgqueue(qid, nullptr, &err), -1);
    EXPECT_EQ(err, EINVAL);
}

}  // namespace
