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
enum class session_state : int {
    connected = 0,
    user_given = 1,      // USER has named the user
    logged_in = 2,
    rename_pending = 3,  // RNFR has named the file, RNTO is next
};

enum class transfer_type : int16_t {
    TYPE_ASCII = 0,
    TYPE_BINARY = 1,
};

// Run modes from the command line.
enum class server_mode : int {
    inetd = 0,
    daemon = 1,  // -d: detach, then listen
    listen = 2,  // -D: listen in the foreground
};

// The login: who the session is and how far it has come.
struct login_state {
    session_state state = session_state::connected;
    char user[USER_NAME_MAX + 1] = {};
    account_record userinfo;
    // Set once the user's account is known: option look-ups then consult
    // the user's and the user's groups' sections first.
    bool userinfo_set = false;
};

// How the next data connection is made and what the next transfer does.
struct transfer_state {
    transfer_type xfer_type = transfer_type::TYPE_BINARY;
    uint64_t rest_offset = 0;  // offset of the next transfer
    bool pasv_mode = false;    // accept the next data connection on pasvsock
    bool epsv_all = false;     // set by EPSV ALL for the rest of the session
    int eprt_family = 1;       // 1 IPv4 target in sa, 2 IPv6 target in sa6
    sockaddr_in sa{};
    sockaddr_in6 sa6{};
    gw::unique_fd pasvsock;  // passive listener
    // The data connection of the current transfer.  (The connection that
    // the listener accepts is its own: it becomes descriptors 0 and 2 of
    // the session.)
    gw::unique_fd sock;
};

// The control connection: its family and both ends' addresses.  An IPv4
// connection fills `name` and `remotename`, an IPv6 one `name6` and
// `remotename6`; the other pair stays all zero.
struct control_connection {
    int socktype = AF_INET;  // AF_INET or AF_INET6
    sockaddr_in name{};      // local IPv4 address
    sockaddr_in6 name6{};    // local IPv6 address
    sockaddr_in remotename{};
    sockaddr_in6 remotename6{};
    std::string remotehostname;
};

// Options the session reads at its start (and after a configuration re-read).
struct session_options {
    int control_timeout = 300;  // seconds
    int data_timeout = 100;     // seconds, uploads
    int xfer_bufsize = 64000;   // bytes per transfer block
    // Write scripts; empty when none is configured.
    std::string pre_write_script;
    std::string post_write_script;
};

// What the command line chose for the whole process.
struct process_state {
    server_mode run_mode = server_mode::inetd;
    int iCheckMemCreate = 0;        // -k: the USB-storage write rule is on
    char **global_argv = nullptr;   // saved at session start; [0] names the program in logs
};

extern login_state login;
extern transfer_state xfer;
extern control_connection conn;
extern session_options opts;
extern process_state proc;
