// The reply texts that corvad sends from more than one place, one name each.
//
// Clients and tests match these texts byte for byte, the spelling of
// "occured" included: change none of them.  A text that one place alone
// sends stays beside the command that sends it.  The formats are constexpr
// arrays, so control_printf's printf check still sees their conversions.
#pragma once

namespace reply_text {

// A command done with nothing more to say (NOOP, ALLO, DELE, and ADMIN_KICK,
// whose answer corvadctl waits for).
inline constexpr char OK[] = "200 OK";
// A file action done (CWD, CDUP, RMD, RNTO).
inline constexpr char FILE_ACTION_OK[] = "250 OK";

// A command line that names no command of the table (also at the
// administrative console); %s is the line.
inline constexpr char UNKNOWN_COMMAND[] = "500 Unknown command: \"%s\"";
// A PORT, EPRT or EPSV argument that does not parse.
inline constexpr char SYNTAX_ERROR[] = "500 Syntax error.";
// PORT or EPRT naming another host than the client's.
inline constexpr char ADDRESS_NOT_YOURS[] = "500 The given address is not yours.";
// EPRT or EPSV naming a protocol that cannot be used; %i is the one to use
// (1 for IPv4, 2 for IPv6).
inline constexpr char PROTOCOL_UNSUPPORTED[] = "522 Protocol unsupported, use (%i)";

// The data socket of an active connection cannot be made or bound; %s is the
// system's error text.
inline constexpr char ACTIVE_BIND_FAILED[] = "425-Unable to bind data socket.\r\n425 %s.";
// The listener of PASV cannot be made or bound; %s is the system's error
// text (no full stop after it).
inline constexpr char PASSIVE_BIND_FAILED[] = "425-Error: Unable to bind data socket.\r\n425 %s";

// The end of a whole download or upload.
inline constexpr char TRANSFER_DONE[] = "226 File transmission successful.";
// ABOR during a download or upload.
inline constexpr char TRANSFER_ABORTED[] = "426 Transfer aborted.";
// A download whose file cannot be read, a listing whose data connection
// cannot be written; %s is the system's error text.
inline constexpr char TRANSFER_ERROR[] = "451 Error: %s.";
// The file of RETR, STOR or APPE cannot be opened; %s is the system's error
// text.
inline constexpr char FILE_OPEN_ERROR[] = "553 Error: %s.";
// A path that cannot be mapped for RETR, STOR or APPE.
inline constexpr char UNKNOWN_SERVER_ERROR[] = "553 An unknown error occured on the server.";

// SIZE, SITE CHMOD or SITE CHOWN failed; %s is the system's error text.
inline constexpr char FILE_ERROR[] = "550 Error: %s.";
// SITE CHMOD without a mode and a file name, or with a mode that is no octal
// number.
inline constexpr char SITE_CHMOD_USAGE[] = "550 Usage: SITE CHMOD <permissions> <filename>";
// STAT's line for a path that cannot be looked at; %s is the system's error
// text.  It goes into the listing, whose lines carry their own line ends.
inline constexpr char STAT_ERROR_LINE[] = "213-Error: %s.\n";

// A refused login that ends the session (and a refused administrative one).
inline constexpr char LOGIN_INCORRECT[] = "421 Login incorrect.";
// The login cannot take the account's user or group ids; the session ends.
inline constexpr char CANNOT_CHANGE_UID[] = "421 Unable to change uid.";
// The login cannot change root or enter its directory; the session ends.
// A system error text and a full stop may follow on the next line.
inline constexpr char CANNOT_CHANGE_ROOT[] = "421 Unable to change root directory.\r\n";
inline constexpr char CANNOT_CHANGE_CWD[] = "421 Unable to change working directory.\r\n";

// The administrative console; corvadctl waits for these replies.
inline constexpr char ADMIN_LOGIN_OK[] = "230 Administrative login successful.";
inline constexpr char ADMIN_LOG_START[] = "200 Starting logfile transmission.";
inline constexpr char ADMIN_LOG_STOPPING[] = "201 Stopping logfile transmission.";
inline constexpr char ADMIN_LOG_STOPPED[] = "202 Logfile transmission stopped.";

}  // namespace reply_text
