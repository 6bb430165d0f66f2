// The look-ups of the option table and the reading of a value text by its
// row: the switches, the numbers with their bases and bounds, and what the
// configuration check says of a value that corvad does not take as written.
#include "corvad/base/config_options.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "corvad/base/command_names.h"
#include "corvad/base/system_accounts.h"
#include "corvad/base/text.h"

namespace {

using enum option_kind;
using option_table::rows;

constexpr const char ALLOWCOMMAND[] = "ALLOWCOMMAND_";
// sizeof also counts the terminating NUL, so one is taken off; the 13 left are the characters that
// come before the command name.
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
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look out of range.
    errno = 0;
    value = strtoll(text.c_str(), &end, base);
    // All three tests are needed: errno catches overflow, *end catches text after the digits as in
    // "10s", and end still at the start means that no digit was read. Leading blanks and a sign
    // pass, because strtoll accepts them.
    return errno == 0 && *end == '\0' && end != text.c_str();
}

// Edit distance with transpositions, without regard to case.
size_t distance(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    // d[i][j] holds the distance between the first i characters of a and the first j of b. The
    // first row and column are the cost of building a prefix from nothing, and the extra element
    // in each dimension is for the empty prefix.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours count as one edit instead of two: for "UMAKS" against "UMASK"
            // the last cell takes d[3][3] + 1 = 1. The tests on i and j keep the indexes from
            // going below zero.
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
        // All command switches share one row, so after the command has been checked the name is
        // cut back to the bare prefix, which is what the row is called.
        name = ALLOWCOMMAND;
    }
    for (const option_row &row : rows)
        if (strcasecmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

bool config_known_option(const char *name)
{
    // The bare prefix is the name of a row but not an option that can be set, so it does not count
    // as known.
    return *name && strcasecmp(name, ALLOWCOMMAND) != 0 && config_option_row(name) != nullptr;
}

std::string config_nearest_option(const char *name)
{
    const std::string_view given(name);
    // A few letters for a long name, fewer for a short one.
    const size_t limit = given.size() <= 4 ? 1 : given.size() < 12 ? 2 : 3;
    std::string best;
    // Starting one above the limit makes the strict comparison below reject whatever is too far
    // away. On a tie the earlier candidate stays. "XFER_BUFSIZ" has 11 characters and a limit of
    // 2: XFERBUFSIZE is taken first at distance 2, then XFER_BUFSIZE replaces it at distance 1.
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
    // Command switches are tried just for names that start like the prefix, with its underscore
    // missing or up to two edits in it. "ALLOWCOMAND_DELE" passes: its first 13 characters,
    // "ALLOWCOMAND_D", are two edits from the prefix. The whole name must still be within the
    // limit.
    if (strncasecmp(name, ALLOWCOMMAND, ALLOWCOMMAND_LENGTH - 1) == 0 ||
        distance(given.substr(0, ALLOWCOMMAND_LENGTH), ALLOWCOMMAND) <= 2)
        for (const char *command : command_names)
            consider(std::string(ALLOWCOMMAND) + command);
    return best;
}

const char *option_when_empty(const option_row &row)
{
    return row.when_empty ? row.when_empty : row.fallback;
}

std::string config_value_problem(const option_row &row, const std::string &value)
{
    if (value.empty())
        return "";
    long long n = 0;
    // Asks the same function that reads the value for a session, so the message and the number in
    // use cannot drift apart. For XFER_BUFSIZE, "-1" is reported as 9 and "2000000" as 64000.
    const auto used = [&] { return std::to_string(option_number_value(row, value.c_str())); };
    // Looks at n by reference, so it means something only after whole_number has filled n; the
    // conditions below keep that order.
    const auto in_bounds = [&] { return n >= row.low && n <= row.high; };
    switch (row.kind) {
    case text:
        return "";
    case yes_no:
    case yes_prefix:
        if (strcasecmp(value.c_str(), "yes") == 0 || strcasecmp(value.c_str(), "no") == 0)
            return "";
        if (row.kind == yes_prefix && strncasecmp(value.c_str(), "yes", 3) == 0)
            return "";
        return quoted(value) + " is neither yes nor no: corvad takes it as " + row.fallback;
    case do_chroot:
        if (strcasecmp(value.c_str(), "yes") == 0 || strcasecmp(value.c_str(), "no") == 0)
            return "";
        return quoted(value) + " is neither yes nor no: corvad takes it as yes, and system accounts and FILE_AUTH users change their root";
    case seconds:
        if (!whole_number(value, row.base, n))
            return quoted(value) + " is not a number: corvad uses " + used();
        if (!in_bounds())
            return quoted(value) + " is not a number of seconds above " + std::to_string(row.low - 1) +
                   ": corvad uses " + used();
        return "";
    case block_size:
        if (!whole_number(value, row.base, n))
            return quoted(value) + " is not a number: corvad uses " + used();
        if (!in_bounds())
            return quoted(value) + " is not a block size from " + std::to_string(row.low) + " to " +
                   std::to_string(row.high) + ": corvad uses " + used();
        return "";
    case reread_block_size:
        if (!whole_number(value, row.base, n) || !in_bounds())
            return quoted(value) + " is not a block size above " + std::to_string(row.low - 1) +
                   ": after a re-read corvad uses " + row.fallback;
        return "";
    case port:
        if (!whole_number(value, row.base, n) || !in_bounds())
            return quoted(value) + " is not a port from " + std::to_string(row.low) + " to " +
                   std::to_string(row.high) +
                   (option_number(value.c_str(), row.base) == 0 ? std::string(": corvad uses ") + option_when_empty(row)
                                                                : std::string());
        return "";
    case umask:
        // The system keeps the low nine bits of a larger mask.
        if (!whole_number(value, row.base, n) || n < 0 || n > 0777)
            return quoted(value) + " is not an octal mask from 000 to 777: corvad uses " +
                   [&] {
                       const int32_t mask = option_number_value(row, value.c_str());
                       char text_mask[16];
                       // Masking to nine bits shows what the system will keep: "1022" is reported
                       // as 022. It also limits the output to three digits, well inside the
                       // buffer.
                       snprintf(text_mask, sizeof text_mask, "%03o", static_cast<unsigned>(mask) & 0777);
                       return std::string(text_mask);
                   }();
        return "";
    case number:
        if (!whole_number(value, row.base, n) || !in_bounds())
            return quoted(value) + " is not a number from " + std::to_string(row.low) + ": corvad uses " +
                   std::to_string(option_number(value.c_str(), row.base));
        return "";
    case ipv4_or_any: {
        in_addr address{};
        // inet_pton takes nothing but the full four-part form, so a short form such as "10.1" is
        // reported. The parsed address itself is not used.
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
        // The form $id$salt$hash has three dollar signs; more are accepted because some schemes
        // add a parameter field. Unlike the other messages, this one leaves the value out, so the
        // text of the password option does not reach the log through it.
        if (value[0] == '$' && std::count(value.begin(), value.end(), '$') >= 3)
            return "";
        return "the value is not a password hash ($id$salt$hash): the administrative login always fails";
    case account:
        // The answer depends on the accounts of the machine at the time of the check, so the same
        // file can pass on one host and not on another.
        if (user_by_name(value.c_str()))
            return "";
        return quoted(value) + " is no system account: every FILE_AUTH login ends with \"421 Unable to change uid.\"";
    }
    return "";
}

bool option_switch_value(const option_row &row, const char *written)
{
    const char *value = *written ? written : row.fallback;
    switch (row.kind) {
    case yes_no:
        // A value other than the word that switches it away from the
        // default is the default.
        if (strcasecmp(row.fallback, "yes") == 0)
            return strcasecmp(value, "no") != 0;
        // The two defaults treat a stray word differently: "maybe" leaves AUTH_ETCSHELLS on, as
        // its fallback is yes, and DATAPORT20 off, as its fallback is no.
        return strcasecmp(value, "yes") == 0;
    case yes_prefix:
        return strncasecmp(value, "yes", 3) == 0;
    case do_chroot:
        // The fallback of DO_CHROOT is the empty text, which is not "no", so an unset option turns
        // the change of root on.
        return strcasecmp(value, "no") != 0;
    // The remaining kinds are listed instead of using a default label, so a compiler can warn when
    // a new kind is not handled here. switch_option already refuses them at build time.
    case text:
    case seconds:
    case block_size:
    case reread_block_size:
    case port:
    case umask:
    case number:
    case ipv4_or_any:
    case ipv4:
    case port_list:
    case hash:
    case account:
        break;
    }
    return false;
}

int32_t option_number_value(const option_row &row, const char *written, option_read when)
{
    // The base can differ between the two reads: a CONTROL_TIMEOUT of "010" is 8 at the session
    // start and 10 after a re-read. The fallback texts are read in the same base, so the UMASK
    // fallback "022" is octal.
    const int base = when == option_read::reread ? row.reread_base : row.base;
    const int32_t value = option_number(*written ? written : row.fallback, base);
    // This test must come before the bounds, since a negative number is also below low and would
    // get the fallback instead of the row's own replacement. The replacement is returned without a
    // bounds check.
    if (value < 0)
        return option_number(row.negative ? row.negative : row.fallback, base);
    if (value < row.low || value > row.high)
        return option_number(row.fallback, base);
    return value;
}
