// The status log /var/corvad.status: one line per connection, command line,
// reply and transfer error, shared by every session and kept small.
#pragma once

#include <cstdio>

// Entry types.
inline constexpr int STATUS_XFER_ERROR = 0;
inline constexpr int STATUS_CONNECT = 1;   // "connect %s" and "quit"
inline constexpr int STATUS_COMMAND = 2;
inline constexpr int STATUS_REPLY = 3;

// A file that has grown to this size is emptied before the next line.  It is
// 100 KiB and one byte, not 100 KiB: a file of exactly 102400 bytes still
// takes one more line, as it always has.
inline constexpr long STATUSLOG_LIMIT = 102401;

// The read descriptor on the status log (ADMIN_LOG follows it), or -1.  When
// this session empties the file, it is rewound to its start.
extern int statuslogforreading;

// Opens the write and read streams; a failure leaves the status log off.
void statuslog_open();
// Closes the write stream; the read stream stays open until the end.
void statuslog_close();
// Writes the line "%i %i %i %s\n": pid, type, class and the message (at most
// 1023 characters).
void corvad_statuslog(int type, int reply_class, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
