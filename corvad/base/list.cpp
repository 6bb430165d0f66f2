// A small singly linked list of untyped data pointers.
#include "corvad/base/list.h"

#include <new>

// Builds and walks the list from the caller's head pointer, with no stored tail or length, so
// appending and counting visit every node and deleting one lowers the index of each node after it.
corvad_list *corvad_list_add(corvad_list **head, void *data)
{
    corvad_list *node = new (std::nothrow) corvad_list{data, nullptr};
    if (!node)
        return nullptr;
    corvad_list **tail = head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return node;
}

int corvad_list_count(const corvad_list *head)
{
    int count = 0;
    for (; head; head = head->next)
        ++count;
    return count;
}

void *corvad_list_get(const corvad_list *head, int index)
{
    if (index < 0)
        return nullptr;
    for (; head && index > 0; --index)
        head = head->next;
    return head ? head->data : nullptr;
}

void corvad_list_del(corvad_list **head, int index)
{
    if (index < 0)
        return;
    corvad_list **link = head;
    for (; *link && index > 0; --index)
        link = &(*link)->next;
    // `link` addresses the pointer leading to the node, so deleting index 0 updates the caller's
    // head too.
    if (corvad_list *node = *link) {
        *link = node->next;
        delete node;
    }
}
