// A small singly linked list of untyped data pointers (the child table, the
// hidden groups).  The caller owns the data; the list owns only its nodes.
#pragma once

struct corvad_list {
    void *data;
    corvad_list *next;
};

// Appends a node at the tail and returns it; null when memory runs out.
corvad_list *corvad_list_add(corvad_list **head, void *data);
// Number of nodes (0 for an empty list).
int corvad_list_count(const corvad_list *head);
// The data of node `index` (from 0), or null when the list is shorter.
void *corvad_list_get(const corvad_list *head, int index);
// Unlinks and frees node `index` (not its data); past the end: no change.
void corvad_list_del(corvad_list **head, int index);
