// The generic list.
#include <gtest/gtest.h>

#include "corvad/base/list.h"

namespace {

// Takes one list of caller-owned pointers from empty through three appends and back to empty, so
// each check depends on the additions and deletions before it.
TEST(CorvadList, AddGetDelete)
{
    int a = 1, b = 2, c = 3;
    corvad_list *head = nullptr;
    EXPECT_EQ(corvad_list_count(head), 0);
    EXPECT_EQ(corvad_list_get(head, 0), nullptr);
    corvad_list_add(&head, &a);
    corvad_list_add(&head, &b);
    corvad_list_add(&head, &c);
    EXPECT_EQ(corvad_list_count(head), 3);
    EXPECT_EQ(corvad_list_get(head, 2), &c);
    EXPECT_EQ(corvad_list_get(head, 3), nullptr);
    EXPECT_EQ(corvad_list_get(head, -1), nullptr);
    corvad_list_del(&head, 3);  // past the end: no change
    EXPECT_EQ(corvad_list_count(head), 3);
    // Deleting closes the gap: &c moves from index 2 to 1 here, and to 0 once &a is gone too.
    corvad_list_del(&head, 1);
    EXPECT_EQ(corvad_list_get(head, 1), &c);
    corvad_list_del(&head, 0);
    EXPECT_EQ(corvad_list_get(head, 0), &c);
    corvad_list_del(&head, 0);
    EXPECT_EQ(head, nullptr);
}

}  // namespace
