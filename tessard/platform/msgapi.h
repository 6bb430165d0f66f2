/* libmsgapi: the gateway platform's message-queue, pid-file and error-id calls. */
#ifndef TESSARD_PLATFORM_MSGAPI_H
#define TESSARD_PLATFORM_MSGAPI_H

#ifdef __cplusplus
extern "C" {
#endif

/* A request or reply message is the platform's `long` message type followed
 * by this many bytes of text (2192 bytes in all on the 32-bit target). */
#define MSGAPI_MSG_TEXT_SIZE 2188

/* The ids of the daemon's request and reply queues, set by the daemon; -1
 * until then. */
extern int rcv_mq_id;
extern int snd_mq_id;

/* Takes the next message of type `msg_type` (0: of any type) from the queue
 * into `msg` (sizeof(long) + MSGAPI_MSG_TEXT_SIZE bytes; a longer message is
 * cut, the rest of a shorter one zeroed).  Never waits: an empty queue fails
 * with ENOMSG.  Returns the text size received with *err 0, or -1 with *err
 * the errno (EIDRM when the queue has been removed). */
int read_from_msgqueue(int qid, void *msg, long msg_type, int *err);

/* Sends the whole message (type from its first field).  Never waits: a full
 * queue fails with EAGAIN, so a client that stops reading cannot stall the
 * sender.  Returns 0 with *err 0, or -1 with *err the errno. */
int send_to_msgqueue(int qid, const void *msg, int *err);

/* 0 when both rcv_mq_id and snd_mq_id name existing queues; else -1 with *err
 * the errno (err may be null). */
int check_server_ready(int *err);

/* Discards every message of type `msg_type` (0: all) waiting in the queue;
 * returns how many, or -1 when the queue cannot be read. */
int clear_msg_from_queue(int qid, long msg_type);

/* Removes the queue; 0 or -1. */
int remove_msg_queue(int qid);

/* Writes the caller's pid, in decimal and a line feed, into the file at
 * `path` (used as given: callers pass the prefixed path).  With `exclusive`
 * 1 it fails (-1, errno EEXIST) and leaves the file alone when the file names
 * another live process of the same program; a stale file is taken over.  0 on
 * success; any other failure is -1 with errno of the call that failed. */
int create_pid_file(const char *path, int exclusive);

/* The pid written in the pid file at `path` (used as given), or -1 when the
 * file is missing or holds no positive decimal pid. */
int get_pid(const char *path);

/* The error id of a failed command's response text: n for "+CME ERROR: n" or
 * "+CMS ERROR: n"; for a verbose "+CME ERROR: <text>" the 27.007 number of
 * the text, for a verbose "+CMS ERROR: <text>" the 27.005 one (case ignored);
 * -1 for anything else. */
int Error_str_to_id(const char *text);

#ifdef __cplusplus
}
#endif

#endif
