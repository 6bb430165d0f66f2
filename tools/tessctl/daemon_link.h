// tessctl's link to a running tessard: its pid, its queues, one request and its reply, voice events.
#pragma once

#include <cstdint>
#include <string>

#include "tessard/core/at_records.h"

namespace tessctl {

// The pid in /var/at/tessa.pid when that process is alive, else -1 with
// `error` saying why.
int daemon_pid(std::string &error);

// The id of tessard's queue keyed from /bin with `project` ('r', 's', 'v'),
// never created here; -1 with `error` when it does not exist.
int queue_id(char project, std::string &error);

// Posts `req` on the request queue with this process as the requester,
// wakes the daemon with signal 41 and waits at most `wait_ms` for the reply
// that carries this process's pid and the request's sequence number;
// replies of other requesters met on the way go back on the reply queue.
// False with `error` when no reply came.
bool round_trip(ats_cmd_msg &req, int wait_ms, std::string &error);

// Waits for the next voice event; false when the wait was interrupted or the
// queue went away (`error` then says which; empty for an interruption).
bool next_event(int voice_qid, ats_event_msg &event, std::string &error);

}  // namespace tessctl
