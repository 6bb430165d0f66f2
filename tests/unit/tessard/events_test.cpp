// The event ring: capacity, the pending rule, removal of a pending request.
#include <gtest/gtest.h>

#include <vector>

#include "tessard/core/event_ring.h"

namespace {

std::vector<int> drain(atevent_ring &ring)
{
    // Takes events oldest first until the pop reports none, so the ring is empty afterwards and a
    // test can refill it.
    std::vector<int> out;
    int ev = 0;
    while (atevent_pop(ring, ev) == 0)
        out.push_back(ev);
    return out;
}

// Puts raw values in the ring, bypassing the pending rule, so a test can
// build any content.
void fill_raw(atevent_ring &ring, const std::vector<int> &values)
{
    // There is no check for a full ring: callers may put in 31 values at most. A 32nd would bring
    // the writer back to the reader, and the ring would look empty.
    for (int v : values) {
        ring.atevent_queue[ring.atevent_wr_pos] = v;
        ring.atevent_wr_pos = (ring.atevent_wr_pos + 1) % ATEVENT_QUEUE_SIZE;
    }
}

class EventRing : public ::testing::Test {
  protected:
    void SetUp() override { atevent_reset(ring); }
    atevent_ring ring{};
};

TEST_F(EventRing, PendingValueIsQueuedOnce)
{
    // A push returns 0 when the event was queued, 1 when the same value is already waiting, and -1
    // when the ring is full.
    EXPECT_EQ(atevent_push(ring, AT_REQ_E), 0);
    EXPECT_EQ(atevent_push(ring, AT_REQ_E), 1);
    EXPECT_EQ(atevent_push(ring, AT_POLL_E), 0);
    EXPECT_EQ(atevent_push(ring, AT_POLL_E), 1);
    EXPECT_EQ(drain(ring), (std::vector<int>{AT_REQ_E, AT_POLL_E}));
    EXPECT_EQ(atevent_push(ring, AT_REQ_E), 0) << "taken events may be queued again";
}

TEST_F(EventRing, HoldsAtMost31)
{
    std::vector<int> values;
    for (int i = 0; i < 31; ++i)
        values.push_back(100 + i);
    fill_raw(ring, values);
    EXPECT_TRUE(atevent_full(ring));
    // AT_POLL_E is not among the values 100 to 130, so the refusal comes from the full ring and
    // not from the pending rule.
    EXPECT_EQ(atevent_push(ring, AT_POLL_E), -1);
    EXPECT_EQ(drain(ring), values);
    EXPECT_TRUE(atevent_empty(ring));
}

TEST_F(EventRing, WrapsAroundTheEnd)
{
    // Starting at slot 30, the three events take slots 30, 31 and 0 and the writer ends at 1. The
    // search for a pending event has to follow them across the end.
    ring.atevent_wr_pos = 30;
    ring.atevent_rd_pos = 30;
    EXPECT_EQ(atevent_push(ring, 7), 0);
    EXPECT_EQ(atevent_push(ring, 8), 0);
    EXPECT_EQ(atevent_push(ring, AT_REQ_E), 0);
    EXPECT_EQ(ring.atevent_wr_pos, 1);
    EXPECT_TRUE(atevent_pending(ring, AT_REQ_E));
    EXPECT_EQ(drain(ring), (std::vector<int>{7, 8, AT_REQ_E}));
}

TEST_F(EventRing, RemovalShiftsLaterEntriesAndMovesTheWriterBack)
{
    struct row {
        int start;
        std::vector<int> content;
        std::vector<int> after;
    };
    // When the event is queued twice, the first one goes and the later one stays. In the row
    // starting at 30, removing slot 31 moves 6 from slot 0 to 31 and 7 from slot 1 to 0.
    const row rows[] = {
        {0, {AT_REQ_E}, {}},
        {0, {AT_POLL_E, AT_REQ_E, 9}, {AT_POLL_E, 9}},
        {0, {AT_REQ_E, 5, AT_REQ_E}, {5, AT_REQ_E}},
        {0, {AT_POLL_E, 9}, {AT_POLL_E, 9}},
        {0, {}, {}},
        {30, {4, AT_REQ_E, 6, 7}, {4, 6, 7}}, // the move crosses the end
        {31, {AT_REQ_E, 6}, {6}},
    };
    for (const row &r : rows) {
        ring.atevent_rd_pos = r.start;
        ring.atevent_wr_pos = r.start;
        fill_raw(ring, r.content);
        const int wr = ring.atevent_wr_pos;
        atevent_remove(ring, AT_REQ_E);
        const bool had = std::find(r.content.begin(), r.content.end(), AT_REQ_E) != r.content.end();
        // Adding the size less one steps back by one without going negative: a writer at 2 goes to
        // 1, and one at 0 would go to 31. If the event was not there, the writer must not move.
        EXPECT_EQ(ring.atevent_wr_pos, had ? (wr + ATEVENT_QUEUE_SIZE - 1) % ATEVENT_QUEUE_SIZE : wr);
        EXPECT_EQ(drain(ring), r.after);
    }
}

} // namespace
