// The listening modes: sockets, the accept loop, admission and the child
// table of the listening process.
#pragma once

#include <sys/types.h>

#include "corvad/base/list.h"

// At most this many sessions run at once; a further connection is closed.
inline constexpr int MAX_SESSIONS = 14;

extern int listen_sock4;     // -1 when none
extern int listen_sock6;     // -1 when none
extern bool exit_when_idle;  // -s: end after 60 idle seconds without children

// One child of the listening process and its control connection as the
// listening process still holds it.
struct child_entry {
    int32_t pid;
    int32_t sock;
};
extern corvad_list *child_list;

// Runs the listening steps; returns only in a new session process, with the
// accepted connection on descriptors 0 and 2.  `port_argument` is the -p
// text or null.
void listen_and_accept(const char *port_argument);
