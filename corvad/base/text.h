// Small text routines shared by the configuration, the login and the commands.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Replaces `pattern` by `replacement` in `text` (changed in place), from the
// left, as long as the text stays below `limit` - 1 characters; stops at the
// first occurrence that would not fit.  The buffer must hold `limit` + 1
// bytes.  Returns the number of replacements; 0 when any text is null.
int replace(char *text, const char *pattern, const char *replacement, size_t limit);

// Removes the first `n` characters of `text` in place (all when it is shorter).
void cutto(char *text, size_t n);

// Copies at most `n` characters of `source` and stores a terminator at
// position `n`; `destination` holds `n` + 1 bytes.
void mystrncpy(char *destination, const char *source, size_t n);

// The `n`-th port (from 0) named by a port list such as "10-12,15", or -1 when
// the list names fewer ports or is malformed at that point.
int int_from_list(const char *list, int n);

// An option value read as a signed 32-bit number with the given base (0:
// decimal, hexadecimal after 0x, octal after a leading 0); "" and text without
// digits read as 0.
int32_t option_number(const char *text, int base);

// `text` with every byte below 0x20 and the byte 0x7f shown as '?', for
// text from outside (names, link targets, host names, command lines) on its
// way into a log or onto the control connection, where a CR, LF or ESC would
// forge entries or replies or drive a terminal.
std::string mask_control_bytes(std::string_view text);
// A log message made safe the same way, except for the one line feed that
// ends it (the entry's own).
std::string mask_log_message(std::string_view message);
// A log message formatted from `format` and `args`, cut at LOG_MESSAGE_MAX
// bytes and masked as above.
std::string format_log_message(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
