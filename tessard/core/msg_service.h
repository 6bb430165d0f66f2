// The message-queue service: the four queues, client requests and replies, and the voice events.
#pragma once

#include "tessard/core/at_records.h"

extern "C" {
// The event message for the voice program; every sender fills it whole.
extern ats_event_msg g_stAtToOther;
}

// The voice event queue's id (-1 until the queues are set up).  The request
// and reply queues' ids live in the message library's rcv_mq_id, snd_mq_id.
extern int g_voice_mq_id;

// Creates (or finds) the spare, request, reply and voice event queues, keyed
// from /bin with 't', 'r', 's' and 'v', retrying every 200 ms until they
// exist, raises the reply queue's capacity to ATS_REPLY_QUEUE_RECORDS
// replies, and discards what an earlier run left in the reply and request
// queues.
void ats_msgq_init();

// Serves one request from the request queue.  Returns -1 when none could be
// read or its message type is invalid, else 0 (-1 too when the reply could
// not be sent: a full reply queue is retried for ATS_REPLY_RETRY_MS).  `err`
// carries the transport's error (ENODEV) or the message library's (EIDRM,
// also when the reply queue has gone).
int ats_serve_client_request(int *err);

// Sends g_stAtToOther whole on the voice event queue without waiting: an
// event that meets a full queue is dropped (logged once until one goes
// through again), as is one whose send fails.
void ats_send_event();
// The card-state event: type 1026, byte 6 = 1 when the card came up, 0 when
// it went away.
void ats_send_card_state_event(bool up);
