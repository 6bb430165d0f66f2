// The daemon's bounds against careless clients and a misbehaving card: how long
// a command may wait, how large the log may grow, how long a reply waits for
// room in the reply queue.
#pragma once

#include <cstdint>

// One-second ticks a command waits at most, for room to write and for its
// answer each, whatever time-out the record asks for (0 asks for 30).
constexpr int32_t ATS_TIMEOUT_CAP = 180;

// /var/at/tessa.log lives in RAM: a line that would take it past this many
// bytes first moves it to tessa.log.1 (replacing the older one), and a new
// log is started.
constexpr long ATS_LOG_LIMIT = 256 * 1024;

// The reply queue is made to hold this many replies (as far as the system
// allows), so a burst of requests from a client that reads slowly keeps its
// replies; one that still meets a full queue is retried for
// ATS_REPLY_RETRY_MS before it is dropped.
constexpr int ATS_REPLY_QUEUE_RECORDS = 64;
constexpr long ATS_REPLY_RETRY_MS = 2000;

// A card may still answer a command after its time-out.  The next command
// goes out once the card has been quiet for ATS_SETTLE_QUIET_MS, and what it
// sent meanwhile is sorted as its own output, not taken as the next answer;
// a card that never stops sending holds the next command up for
// ATS_SETTLE_MAX_MS at most.
constexpr long ATS_SETTLE_QUIET_MS = 500;
constexpr long ATS_SETTLE_MAX_MS = 2000;
