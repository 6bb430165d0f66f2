// The 32-entry event ring that signal handlers and the timer fill and the main loop empties.
#pragma once

#include <csignal>

constexpr int ATEVENT_QUEUE_SIZE = 32;

// Event values.
constexpr int AT_REQ_E = 2;  // a client posted a request
constexpr int AT_POLL_E = 3; // poll the card's status now

// Empty when the positions are equal; full when advancing the write position
// would reach the read position, so at most 31 events wait.  Handlers move
// only the write position (by pushing); the main loop moves the read
// position, and it holds the pushing signals back (ats_signal_hold) while it
// edits the ring, because removal moves the write position too.
struct atevent_ring {
    volatile sig_atomic_t atevent_queue[ATEVENT_QUEUE_SIZE];
    volatile sig_atomic_t atevent_wr_pos; // next slot to write
    volatile sig_atomic_t atevent_rd_pos; // next slot to read
};

extern atevent_ring g_atevent;

// Both positions to 0.
void atevent_reset(atevent_ring &ring);
bool atevent_empty(const atevent_ring &ring);
bool atevent_full(const atevent_ring &ring);
// True when `event` waits between the read and the write position.
bool atevent_pending(const atevent_ring &ring, int event);
// Queues `event` unless it is already pending or the ring is full.  Returns 0
// when queued, 1 when already pending, -1 when full.  Safe in a handler.
int atevent_push(atevent_ring &ring, int event);
// Takes the oldest event into `event`: 0, or -1 when the ring is empty.
int atevent_pop(atevent_ring &ring, int &event);
// Removes the first pending `event` (searching from the read position); the
// later entries move up one slot and the write position moves back by one.
void atevent_remove(atevent_ring &ring, int event);
