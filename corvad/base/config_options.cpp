// The options that corvad reads: their names, how each value is read and
// what applies when it is empty.  A new option is added here too, or the
// configuration check reports its lines as unknown.
#include "corvad/base/config_options.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "corvad/base/text.h"
#include "corvad/protocol/command_names.h"
#include "corvad/protocol/system_accounts.h"

namespace {

using enum option_kind;

// One row per line, so that additions do not collide.
constexpr option_row rows[] = {
    {"ADMIN_PASS", hash, "administrative login disabled"},
    {"ALIAS", text, "none"},
    {"ALLOWCOMMAND_", no_off, "allowed"},
    {"ALLOW_FXP", yes_prefix_on, "no"},
    {"ANONYMOUS_USER", yes_on, "no"},
    {"AUTH_ETCSHELLS", no_off, "check on"},
    {"AUTO_CHDIR", text, "none"},
    {"BIND_TO_ADDR", ipv4_or_any, "wildcard address"},
    {"CHANGE_BUFSIZE", yes_on, "no"},
    {"CONTROL_TIMEOUT", timeout_300, "300"},
    {"DATAPORT20", yes_on, "no"},
    {"DATA_TIMEOUT", timeout_100, "100"},
    {"DENY_LOGIN", text, "logins allowed"},
    {"DO_CHROOT", do_chroot, "change root (system accounts), no change (FILE_AUTH)"},
    {"ENABLE_SITE", no_off, "enabled"},
    {"FILE_AUTH", text, "system accounts"},
    {"FILE_AUTH_USER", account, "FILE_AUTH users keep the server's ids"},
    {"GZ_UPLOAD", text, "none"},
    {"HELLO_STRING", text, "\"220 \" with nothing after it"},
    {"HIDE_GROUP", text, "none"},
    {"INITIAL_CHROOT", text, "no change of root"},
    {"LOGFILE", text, "no text log"},
    {"MOTD_GLOBAL", text, "nothing sent"},
    {"MOTD_USER", text, "nothing sent"},
    {"OVERRIDE_IP", ipv4, "the local address"},
    {"PASSIVE_PORTS", port_list, "any free port"},
    {"PATH_FTPUSERS", text, "no deny list"},
    {"PORT", port, "the -p port, else 21"},
    {"POST_WRITE_SCRIPT", text, "no script"},
    {"PRE_WRITE_SCRIPT", text, "no script"},
    {"QUIT_MSG", text, "\"\""},
    {"RATIO", text, "none"},
    {"RESOLVE_CLIENT_IP", yes_on, "no"},
    {"RESOLVE_UIDS", yes_on, "no"},
    {"ROOTDIR", text, "\"%h\""},
    {"SHOW_NONREADABLE_FILES", yes_on, "no"},
    {"SYNC_UPLOADS", no_off, "yes"},
    {"UMASK", umask, "022"},
    {"USERLIMIT_GLOBAL", text, "none"},
    {"USERLIMIT_HOST", text, "none"},
    {"USERLIMIT_SINGLEUSER", text, "none"},
    {"XFERBUFSIZE", xferbufsize, "64000"},
    {"XFER_BUFSIZE", xfer_bufsize, "64000"},
    {"XFER_DELAY", number, "0"},
};

constexpr const char ALLOWCOMMAND[] = "ALLOWCOMMAND_";
constexpr size_t ALLOWCOMMAND_LENGTH = sizeof ALLOWCOMMAND - 1;

bool is_command(const char *name)
{
    for (const char *command : command_names)
        if (strcasecmp(command, name) == 0)
            return true;
    return false;
}

// Reads `text` as a whole signed number in `base` (0: C-style); false when
// it is not one (empty, other characters, out of range).
bool whole_number(const std::string &text, int base, long long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    value = strtoll(text.c_str(), &end, base);
    return errno == 0 && *end == '\0' && end != text.c_str();
}

// Edit distance with transpositions, without regard to case.
size_t distance(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::string quoted(const std::string &value)
{
    return "'" + value + "'";
}

}  // namespace

std::span<const option_row> config_option_rows()
{
    return rows;
}

const option_row *config_option_row(const char *name)
{
    if (strncasecmp(name, ALLOWCOMMAND, ALLOWCOMMAND_LENGTH) == 0) {
        if (!is_command(name + ALLOWCOMMAND_LENGTH))
            return nullptr;
        name = ALLOWCOMMAND;
    }
    for (const option_row &row : rows)
        if (strcasecmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

bool config_known_option(const char *name)
{
    return *name && strcasecmp(name, ALLOWCOMMAND) != 0 && config_option_row(name) != nullptr;
}

std::string config_nearest_option(const char *name)
{
    const std::string_view given(name);
    // A few letters for a long name, fewer for a short one.
    const size_t limit = given.size() <= 4 ? 1 : given.size() < 12 ? 2 : 3;
    std::string best;
    size_t best_distance = limit + 1;
    const auto consider = [&](const std::string &candidate) {
        const size_t d = distance(given, candidate);
        if (d < best_distance) {
            best_distance = d;
            best = candidate;
        }
    };
    for (const option_row &row : rows)
        if (strcmp(row.name, ALLOWCOMMAND) != 0)
            consider(row.name);
    if (strncasecmp(name, ALLOWCOMMAND, ALLOWCOMMAND_LENGTH - 1) == 0 ||
        distance(given.substr(0, ALLOWCOMMAND_LENGTH), ALLOWCOMMAND) <= 2)
        for (const char *command : command_names)
            consider(std::string(ALLOWCOMMAND) + command);
    return best;
}

std::string config_value_problem(const option_row &row, const std::string &value)
{
    if (value.empty())
        return "";
    long long n = 0;
    switch (row.kind) {
    case text:
        return "";
    case yes_on:
    case yes_prefix_on:
        if (strcasecmp(value.c_str(), "yes") == 0 || strcasecmp(value.c_str(), "no") == 0)
            return "";
        if (row.kind == yes_prefix_on && strncasecmp(value.c_str(), "yes", 3) == 0)
            return "";
        return quoted(value) + " is neither yes nor no: corvad takes it as no";
    case no_off:
        if (strcasecmp(value.c_str(), "yes") == 0 || strcasecmp(value.c_str(), "no") == 0)
            return "";
        return quoted(value) + " is neither yes nor no: corvad takes it as yes";
    case do_chroot:
        if (strcasecmp(value.c_str(), "yes") == 0 || strcasecmp(value.c_str(), "no") == 0)
            return "";
        return quoted(value) + " is neither yes nor no: system accounts change their root, FILE_AUTH users do not";
    case timeout_300:
    case timeout_100: {
        const int32_t fallback = row.kind == timeout_300 ? 300 : 100;
        const int32_t used = option_timeout(value.c_str(), fallback);
        if (!whole_number(value, 0, n))
            return quoted(value) + " is not a number: corvad uses " + std::to_string(used);
        if (n <= 0 || n > INT32_MAX)
            return quoted(value) + " is not a number of seconds above 0: corvad uses " + std::to_string(used);
        return "";
    }
    case xfer_bufsize: {
        const int32_t used = option_xfer_bufsize(value.c_str());
        if (!whole_number(value, 0, n))
            return quoted(value) + " is not a number: corvad uses " + std::to_string(used);
        if (n < 1 || n > 1000000)
            return quoted(value) + " is not a block size from 1 to 1000000: corvad uses " + std::to_string(used);
        return "";
    }
    case xferbufsize:
        if (!whole_number(value, 0, n) || n <= 0 || n > INT32_MAX)
            return quoted(value) + " is not a block size above 0: after a re-read corvad uses 64000";
        return "";
    case port:
        if (!whole_number(value, 10, n) || n < 1 || n > 65535)
            return quoted(value) + " is not a port from 1 to 65535" +
                   (atoi(value.c_str()) == 0 ? ": corvad uses the -p port, else 21" : "");
        return "";
    case umask:
        if (!whole_number(value, 8, n) || n < 0 || n > 0777)
            return quoted(value) + " is not an octal mask from 000 to 777: corvad uses " +
                   [&] {
                       const int32_t mask = option_number(value.c_str(), 8);
                       if (mask < 0)
                           return std::string("022");
                       char text_mask[16];
                       snprintf(text_mask, sizeof text_mask, "%03o", static_cast<unsigned>(mask) & 0777);
                       return std::string(text_mask);
                   }();
        return "";
    case number:
        if (!whole_number(value, 0, n) || n < 0 || n > INT32_MAX)
            return quoted(value) + " is not a number from 0: corvad uses " +
                   std::to_string(option_number(value.c_str(), 0));
        return "";
    case ipv4_or_any: {
        in_addr address{};
        if (strcasecmp(value.c_str(), "any") == 0 || inet_pton(AF_INET, value.c_str(), &address) == 1)
            return "";
        return quoted(value) + " is not an IPv4 address or any: the listener cannot bind and ends";
    }
    case ipv4: {
        in_addr address{};
        if (inet_pton(AF_INET, value.c_str(), &address) == 1)
            return "";
        return quoted(value) + " is not an IPv4 address: PASV is refused";
    }
    case port_list:
        if (int_from_list(value.c_str(), 0) < 0)
            return quoted(value) + " names no port: PASV is refused";
        return "";
    case hash:
        if (value[0] == '$' && std::count(value.begin(), value.end(), '$') >= 3)
            return "";
        return "the value is not a password hash ($id$salt$hash): the administrative login always fails";
    case account:
        if (user_by_name(value.c_str()))
            return "";
        return quoted(value) + " is no system account: every FILE_AUTH login ends with \"421 Unable to change uid.\"";
    }
    return "";
}

int32_t option_timeout(const char *text, int32_t fallback)
{
    const int32_t value = option_number(text, 0);
    return value <= 0 ? fallback : value;
}

int32_t option_xfer_bufsize(const char *text)
{
    int32_t value = option_number(text, 0);
    if (value < 0)
        value = 9;
    return value == 0 || value > 1000000 ? 64000 : value;
}
