// A control connection to a running corvad, turned into its administrative
// console with ADMIN_LOGIN.
#pragma once

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace corvadctl {

struct console_address {
    std::string host = "127.0.0.1";
    std::string port = "21";
};

// Empty when `where` names an IPv4 or IPv6 address and a port from 1 to
// 65535, else what is wrong with it.
std::string address_problem(const console_address &where);

// Results of reading one line.
enum class read_result { line, closed, timeout, interrupted, failed };

class admin_console {
public:
    admin_console() = default;
    admin_console(const admin_console &) = delete;
    admin_console &operator=(const admin_console &) = delete;

    // Connects and reads the greeting.  False with `error` set when the
    // server cannot be reached or does not greet.
    bool open(const console_address &where, std::string &error);
    // ADMIN_LOGIN with both passwords; false with `error` when refused.
    bool login(std::string_view admin_password, std::string_view root_password, std::string &error);
    // Sends one command line (CR LF appended).
    bool send(std::string_view line, std::string &error);
    // Reads one line without its line end (CR LF or a bare LF).  A wait of -1
    // has no limit.  When `interrupt` is given, the wait ends with
    // `interrupted` as soon as it is set (by a signal of `signals`, which the
    // caller keeps blocked outside the wait).
    read_result read_line(std::string &line, int wait_ms, const volatile sig_atomic_t *interrupt = nullptr,
                          const sigset_t *unblocked = nullptr);
    // Reads one reply: a line "ddd-..." continues up to a line "ddd ...".
    bool reply(std::vector<std::string> &lines, std::string &error);

private:
    gw::unique_fd fd_;
    std::string buffer_;
};

// How long a reply may take before the server counts as not answering.
constexpr int REPLY_WAIT_MS = 15000;

}  // namespace corvadctl
