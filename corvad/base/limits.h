// The caps on what corvad takes from outside: line, name and argument
// lengths and the buffers they are read into, in one place so that every
// length check can be found beside the others.  Lengths count characters
// without the terminator unless the name says bytes.
#pragma once

#include <climits>
#include <cstddef>

// The control connection.
// A reply's text; a longer one loses its tail before CR LF is appended.
inline constexpr size_t REPLY_MAX = 255;
// A command line without its line end: a command word, its blank and a path
// of PATH_MAX bytes.  A longer line is refused as a whole.
inline constexpr size_t COMMAND_LINE_MAX = PATH_MAX + 64;
// The line reader's buffer: a whole command line with its CR LF and room to
// read on.
inline constexpr size_t CONTROL_BUFFER_BYTES = COMMAND_LINE_MAX + 1024;
// A line of the administrative console, with its terminator.
inline constexpr size_t ADMIN_LINE_BYTES = 256;
// Each of the two password words of ADMIN_LOGIN; a longer word is refused.
inline constexpr size_t ADMIN_PASSWORD_MAX = 30;
// The host of an EPRT argument.
inline constexpr size_t EPRT_HOST_MAX = 50;

// The configuration file.
// A line; a longer one is read in pieces that count as lines of their own.
inline constexpr size_t CONFIG_LINE_MAX = 511;
// A value that the SIGHUP re-read stores in place; a longer one is left out.
inline constexpr size_t REREAD_VALUE_MAX = 255;
// The working directory that directory sub-sections are matched against.
inline constexpr size_t CONFIG_CWD_MAX = 511;
// An item of a group section's member list; a longer one names nothing.
inline constexpr size_t GROUP_MEMBER_MAX = 63;

// Names and accounts.
// The login name of USER (and ALIAS).
inline constexpr size_t USER_NAME_MAX = 64;
// A line of the deny list and of the account files; the rest is skipped.
inline constexpr size_t ACCOUNT_LINE_MAX = 255;
// The name part of an account file line; a longer one is skipped.
inline constexpr size_t ACCOUNT_NAME_MAX = 63;
// A token of the user file kept whole; a longer one is cut to a length that
// no path, name or password of a control line can have.
inline constexpr size_t USER_FILE_TOKEN_MAX = PATH_MAX;

// Other files corvad reads.
// The part of /var/AclServices.conf that is read.
inline constexpr size_t ACL_FILE_MAX = 4096;
// A message file (MOTD_GLOBAL, MOTD_USER) is sent up to this many bytes, its
// lines read in pieces of at most MESSAGE_PIECE_MAX characters, each piece
// sent as a line of its own.
inline constexpr size_t MESSAGE_FILE_MAX = 64 * 1024;
inline constexpr size_t MESSAGE_PIECE_MAX = 511;
// A status-log entry that ADMIN_LOG hands on before its line feed comes.
inline constexpr size_t ADMIN_LOG_LINE_MAX = 4096;

// Listings and paths.
// The work of one pattern expansion: directory entries read plus
// directories opened.  Real listings stay far below it; a tree whose
// directories link back to themselves would otherwise let a pattern of many
// "*" levels grow without end while the control timer is stopped.
inline constexpr size_t GLOB_BUDGET = 100000;
// The target of a symbolic link shown in a listing.
inline constexpr size_t LINK_TARGET_MAX = 255;
// The home directory, and the home directory with the path, that the
// USB-storage write rule looks at.
inline constexpr size_t USB_RULE_PATH_MAX = 1023;

// Texts in which "%h", "%u" and "%i" are replaced (the greeting, ROOTDIR,
// MOTD_USER): a replacement is made only while the text stays below this.
inline constexpr size_t REPLACE_LIMIT = 512;

// Transfers.
// A name of an MGET or MPUT list; a longer one ends the list.
inline constexpr size_t MGET_NAME_MAX = 253;
// A transfer block: a larger block size (XFERBUFSIZE after a re-read has no
// bound) is cut to it, so that twice a block still fits in memory sizes.
inline constexpr size_t TRANSFER_BLOCK_MAX = size_t{1} << 28;

// Logs.
// A message of the text log and of the status log.
inline constexpr size_t LOG_MESSAGE_MAX = 1023;
