// Text rules of the administrative console: its command lines and ADMIN_KICK's argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A raw line as read from the control connection, made ready for matching:
// its last two characters (the CR LF) go, a line shorter than that becomes
// empty, and every byte below 0x20 is removed.
std::string admin_clean_line(std::string_view raw);

// True when `name` is a prefix of `line` without regard to case; `*arg` is
// then the rest of the line after the name and the spaces and TABs behind it.
bool admin_line_names(std::string_view line, std::string_view name, std::string_view *arg);

// ADMIN_KICK's argument read as a process id: digits in decimal, an optional
// sign, and blanks around them.  True with `*pid` set only for a number from
// 1 to the largest signed 32-bit value; 0, negative numbers, numbers too
// large for a process id and anything that is not a number are refused.
bool admin_parse_pid(std::string_view text, int32_t *pid);
