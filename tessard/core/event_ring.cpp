// The event ring: pushes from handlers, pops and removals from the main loop.
#include "tessard/core/event_ring.h"

// Keeps waiting events in a circular array, oldest first and without duplicates. One slot stays
// free, so equal positions can only mean empty.
atevent_ring g_atevent;

namespace {

int next(int pos) { return (pos + 1) % ATEVENT_QUEUE_SIZE; }

} // namespace

void atevent_reset(atevent_ring &ring)
{
    ring.atevent_wr_pos = 0;
    ring.atevent_rd_pos = 0;
}

bool atevent_empty(const atevent_ring &ring)
{
    return ring.atevent_wr_pos == ring.atevent_rd_pos;
}

bool atevent_full(const atevent_ring &ring)
{
    // With read at 0 and write at 31, the next position wraps to 0, so 31 entries count as full.
    return next(ring.atevent_wr_pos) == ring.atevent_rd_pos;
}

bool atevent_pending(const atevent_ring &ring, int event)
{
    for (int pos = ring.atevent_rd_pos; pos != ring.atevent_wr_pos; pos = next(pos)) {
        if (ring.atevent_queue[pos] == event)
            return true;
    }
    return false;
}

int atevent_push(atevent_ring &ring, int event)
{
    // Checked before the room, so an event already waiting in a full ring gives 1, not -1.
    if (atevent_pending(ring, event))
        return 1;
    if (atevent_full(ring))
        return -1;
    const int pos = ring.atevent_wr_pos;
    ring.atevent_queue[pos] = event;
    // Moved only after the slot is filled, so the new entry never becomes visible unwritten.
    ring.atevent_wr_pos = next(pos);
    return 0;
}

int atevent_pop(atevent_ring &ring, int &event)
{
    if (atevent_empty(ring))
        return -1;
    const int pos = ring.atevent_rd_pos;
    event = ring.atevent_queue[pos];
    ring.atevent_rd_pos = next(pos);
    return 0;
}

void atevent_remove(atevent_ring &ring, int event)
{
    int pos = ring.atevent_rd_pos;
    while (pos != ring.atevent_wr_pos && ring.atevent_queue[pos] != event)
        pos = next(pos);
    if (pos == ring.atevent_wr_pos)
        return;
    // With read 30, write 1 and the match in slot 30, slots 31 and 0 move to 30 and 31, and write
    // becomes 0.
    for (int later = next(pos); later != ring.atevent_wr_pos; later = next(later)) {
        ring.atevent_queue[pos] = ring.atevent_queue[later];
        pos = later;
    }
    ring.atevent_wr_pos = pos;
}
