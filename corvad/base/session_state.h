// Process-wide state of one FTP session (one session per process).
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "common/unique_fd.h"
#include "corvad/base/account_record.h"
#include "corvad/base/limits.h"

// Session states of the control connection; a command runs when `state` is at
// least the state its table row needs.
inline constexpr int STATE_CONNECTED = 0;
inline constexpr int STATE_USER = 1;
inline constexpr int STATE_LOGGED_IN = 2;
inline constexpr int STATE_RENAME = 3;

inline constexpr int16_t TYPE_ASCII = 0;
inline constexpr int16_t TYPE_BINARY = 1;

// Run modes from the command line.
inline constexpr int RUN_INETD = 0;
inline constexpr int RUN_DAEMON = 1;    // -d: detach, then listen
inline constexpr int RUN_LISTEN = 2;    // -D: listen in the foreground

extern int state;
extern char user[USER_NAME_MAX + 1];
extern account_record userinfo;
// 1 once the user's account is known: option look-ups then consult the
// user's and the user's groups' sections first.
extern uint8_t userinfo_set;

// Transfer state.
extern int16_t xfer_type;         // TYPE_ASCII or TYPE_BINARY, initially BINARY
extern uint64_t rest_offset;      // offset of the next transfer
extern uint8_t pasv_mode;         // 1: accept the next data connection on pasvsock
extern uint8_t epsv_all;          // set by EPSV ALL for the rest of the session
extern int eprt_family;           // 1 IPv4 target in sa, 2 IPv6 target in sa6
extern sockaddr_in sa;
extern sockaddr_in6 sa6;
extern gw::unique_fd pasvsock;    // passive listener
extern gw::unique_fd sock;        // the data connection of the current transfer

// The control connection.
extern int socktype;              // AF_INET or AF_INET6
extern sockaddr_in name;          // local IPv4 address
extern sockaddr_in6 name6;        // local IPv6 address
extern sockaddr_in remotename;    // client IPv4 address
extern sockaddr_in6 remotename6;  // client IPv6 address
extern std::string remotehostname;

// Numeric options read at session start (and after a configuration re-read).
extern int control_timeout;       // seconds
extern int data_timeout;          // seconds, uploads
extern int xfer_bufsize;          // bytes per transfer block

// Write scripts; empty when none is configured.
extern std::string pre_write_script;
extern std::string post_write_script;

extern int iCheckMemCreate;       // -k: the USB-storage write rule is on
extern int run_mode;              // RUN_INETD, RUN_DAEMON or RUN_LISTEN
extern char **global_argv;        // saved at session start; [0] names the program in logs
