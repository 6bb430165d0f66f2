// The session registry /var/run/corvadutmp: one 336-byte record per
// logged-in session, shared by all sessions and read by other tools.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// The record as stored, in host byte order; a record is free when `in_use`
// is 0.
struct corvadutmp_record {
    uint8_t in_use;
    uint8_t reserved1[3];
    int32_t pid;
    char username[65];    // NUL-padded
    char hostname[256];   // NUL-padded, not terminated when full
    uint8_t reserved2[3];
    int32_t login_time;   // seconds since the epoch: login, or logout when cleared
};

static_assert(offsetof(corvadutmp_record, in_use) == 0);
static_assert(offsetof(corvadutmp_record, pid) == 4);
static_assert(offsetof(corvadutmp_record, username) == 8);
static_assert(offsetof(corvadutmp_record, hostname) == 73);
static_assert(offsetof(corvadutmp_record, reserved2) == 329);
static_assert(offsetof(corvadutmp_record, login_time) == 332);
static_assert(sizeof(corvadutmp_record) == 336);

// Opens (and creates) the registry; ends the process with status 1 after a
// 421 reply when it cannot.
void corvadutmp_init();
// Writes this session's record: 1 at login (takes the first record that is
// not live, under an exclusive lock, and locks it for the session's life), 0
// at logout.
void corvadutmp_log(uint8_t logged_in);
// Clears this session's record if it logged in and closes the registry; a
// second call does nothing.
void corvadutmp_end();
// Zeroes every record of `pid`.  Works also where the registry is not open
// (the listening process clears the records of the children it reaps).
void corvadutmp_remove_pid(pid_t pid);
// Zeroes the records of `pid` that are still in use: what a session killed
// without its exit handling left behind.  Used by the listening process for
// every child it reaps; a session that ended in order keeps its cleared
// record (pid and logout time).
void corvadutmp_clear_stale(pid_t pid);
// 1 when a live record (see corvadutmp_live) has `pid`.
int corvadutmp_pidexists(pid_t pid);
// Live records for `name`, or all live records for "*".
int corvadutmp_usercount(const char *username);
// True when record `index` (as read) is in use by a live session: each
// session holds an fcntl write lock on its own record from its login to its
// end, and the record's pid must be that lock's holder.  A record of a
// session killed without its exit handling has no holder and is not in use;
// the next login may take it.
bool corvadutmp_live(long index, const corvadutmp_record &record);
// Reads record `index` of the open registry; false past its end or when the
// registry is not open.
bool corvadutmp_read(long index, corvadutmp_record *record);
