// What tessctl prints: status names, voice events by name and field, query replies, state files.
#include "tools/tessctl/decode.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "tessard/state/call_events.h"

namespace tessctl {
namespace {

// The status number is the index, so 0 gives DEVICE_GONE and 2 gives OK. Reordering or inserting
// names shifts the meaning of those behind them.
constexpr const char *status_names[] = {"DEVICE_GONE", "TIMEOUT",   "OK",
                                        "CME_ERROR",   "CMS_ERROR", "ERROR",
                                        "NO_CARRIER",  "NO_ANSWER", "NOT_SUPPORTED",
                                        "TOO_MANY_PARAMS"};

// How a field's bytes are read: one unsigned byte, a four-byte unsigned number, or text of bounded
// length.
enum class kind : uint8_t { byte, word, text };

struct field {
    const char *name;
    std::size_t at;  // documented offset
    kind how;
};

struct event_row {
    long type;
    const char *name;
    // Entries a row leaves out are zero-initialized, and their null name ends the list for
    // describe_event. The service row fills all six, so a seventh field needs a larger array.
    field fields[6];
};

// Documented offset N of an event is data[N - 4]; the call records start at
// offset 4.
constexpr std::size_t rec = 4;
// Fields taken from a record use offsetof and follow the struct when it changes; the plain
// numbers, as in the service row, have to be kept right by hand. Fields are printed in the order
// given here.
constexpr event_row event_rows[] = {
    {ATS_EVT_CMD_RESULT, "command-result", {{"ok", 5, kind::byte}}},
    {ATS_EVT_RING, "ring", {}},
    {ATS_EVT_CLIP,
     "clip",
     {{"number", rec + offsetof(tessard::clip_record, call_num), kind::text},
      {"call_type", rec + offsetof(tessard::clip_record, call_type), kind::byte},
      {"cli_validity", rec + offsetof(tessard::clip_record, cli_validity), kind::byte}}},
    {ATS_EVT_ORIG,
     "orig",
     {{"call_id", rec + offsetof(tessard::call_record, first), kind::byte},
      {"call_type", rec + offsetof(tessard::call_record, second), kind::byte}}},
    {ATS_EVT_CONF, "conf", {{"call_id", rec + offsetof(tessard::call_record, first), kind::byte}}},
    {ATS_EVT_CONN,
     "conn",
     {{"call_id", rec + offsetof(tessard::call_record, first), kind::byte},
      {"call_type", rec + offsetof(tessard::call_record, second), kind::byte}}},
    {ATS_EVT_CEND,
     "cend",
     {{"call_id", rec + offsetof(tessard::cend_record, call_id), kind::byte},
      {"end_status", rec + offsetof(tessard::cend_record, end_status), kind::byte},
      {"duration", rec + offsetof(tessard::cend_record, duration), kind::word},
      {"cc_cause", rec + offsetof(tessard::cend_record, cc_cause), kind::byte}}},
    {ATS_EVT_SERVICE_STATE,
     "service",
     {{"srv_status", 6, kind::byte},
      {"srv_domain", 7, kind::byte},
      {"roam_status", 8, kind::byte},
      {"sys_mode", 9, kind::byte},
      {"sim_state", 10, kind::byte},
      {"lock_state", 11, kind::byte}}},
    {ATS_EVT_SIMST,
     "simst",
     {{"sim_state", rec + offsetof(tessard::call_record, first), kind::byte},
      {"lock_state", rec + offsetof(tessard::call_record, second), kind::byte}}},
    {ATS_EVT_CCWA,
     "ccwa",
     {{"number", rec + offsetof(tessard::ccwa_record, number), kind::text},
      {"type", rec + offsetof(tessard::ccwa_record, type), kind::byte},
      {"class", rec + offsetof(tessard::ccwa_record, call_class), kind::byte}}},
    {ATS_EVT_CSSI, "cssi", {{"code1", rec + offsetof(tessard::cssn_record, code), kind::byte}}},
    {ATS_EVT_CSSU, "cssu", {{"code2", rec + offsetof(tessard::cssn_record, code), kind::byte}}},
    {ATS_EVT_CARD_STATE, "card-state", {{"up", 6, kind::byte}}},
};

// Turns the documented offset back into an array index: end_status at offset 7 is read from
// data[3].
std::string field_value(const ats_event_msg &ev, const field &f)
{
    const unsigned char *p = ev.data + (f.at - 4);
    switch (f.how) {
    case kind::byte:
        return std::to_string(*p);
    case kind::word: {
        uint32_t v = 0;
        // memcpy reads the number in host byte order without needing p to be aligned for a
        // uint32_t.
        std::memcpy(&v, p, sizeof v);
        return std::to_string(v);
    }
    case kind::text: {
        const char *s = reinterpret_cast<const char *>(p);
        // A number that fills its whole field may have no terminator, so the length is capped at
        // call_number_size. The characters come from the event as they are and go through
        // printable before they reach the terminal.
        return printable(std::string_view(s, strnlen(s, tessard::call_number_size)));
    }
    }
    return "";
}

// Returns a view into the field, without a copy, so the result is valid only as long as the buffer
// behind it. The size caps a text that has no terminator.
std::string_view c_text(const char *field, std::size_t size)
{
    return std::string_view(field, strnlen(field, size));
}

// The comma-separated values after the first colon of a report line.
std::string named_values(std::string_view line, const char *const *names)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return "";
    std::string_view rest = line.substr(colon + 1);
    std::string out;
    // Pairs names and values by position, and the shorter list ends the loop. For
    // "^SYSINFO:2,3,0,5,1,,4" the empty sixth value still takes its name, giving "lock_state="
    // with nothing behind it, so 4 correctly lands on sys_submode. Values beyond the last name are
    // dropped.
    for (; *names != nullptr; ++names) {
        const std::size_t comma = rest.find(',');
        std::string_view value = rest.substr(0, comma);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        out += out.empty() ? "" : " ";
        out += *names;
        out += '=';
        out += printable(value);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

// The order is that of the values in the report line, and the closing nullptr is what stops
// named_values.
constexpr const char *sysinfo_names[] = {"srv_status", "srv_domain", "roam_status", "sys_mode",
                                         "sim_state",  "lock_state", "sys_submode", nullptr};

// The slot each stored-report kind holds, for the label.
struct query_row {
    int32_t kind;
    const char *what;
};
// Kinds 0 and 2 are missing because describe_query formats them itself before it gets here.
// Another kind from 0 to 14 without a row is reported as having nothing stored.
constexpr query_row query_rows[] = {
    {3, "SIM message storage full report"}, {5, "service state report"},
    {7, "system mode report"},              {8, "data-flow report"},
    {9, "last status poll answer"},         {12, "PPP report"},
};

// The digits of the state files and what they mean.
struct state_row {
    std::string_view digit;
    const char *text;
};
constexpr state_row card_states[] = {
    {"0", "found, being set up"}, {"1", "set up"}, {"2", "none"}};
constexpr state_row service_states[] = {
    {"1", "ready"}, {"0", "no service or SIM down"}, {"2", "no card or card error"}};

template <std::size_t N>
std::string state_text(const state_row (&rows)[N], std::string_view digit)
{
    // The whole string has to match, so "1" is found but "1\n" is not; a line break must be cut
    // off first, as first_line does.
    for (const state_row &row : rows) {
        if (row.digit == digit)
            return row.text;
    }
    // An empty digit stands for a state file that could not be read, while an unlisted one is
    // shown, so "7" gives "unknown (7)".
    return digit.empty() ? "unknown (no state file)" : "unknown (" + printable(digit) + ")";
}

}  // namespace

std::string status_name(int32_t status)
{
    if (status >= 0 && static_cast<std::size_t>(status) < std::size(status_names))
        return status_names[status];
    // Numbers outside the table are still shown, so 10 comes back as "10" and -1 as "-1".
    return std::to_string(status);
}

std::string printable(std::string_view text)
{
    std::string out;
    // Going through unsigned char matters for bytes from 0x80 up: where char is signed, 0xff would
    // reach the format as a negative number and print as ffffffff.
    for (unsigned char c : text) {
        // Only printable ASCII passes. The backslash is escaped as well, to \x5c, so text that
        // merely spells out "\x1b" can't be mistaken for a real escape byte. Line breaks and each
        // byte of a UTF-8 character are escaped too.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string describe_event(const ats_event_msg &event)
{
    // The first row with the event's type wins and returns its line, so a type listed twice would
    // only ever use the earlier row.
    for (const event_row &row : event_rows) {
        if (row.type != event.mtype)
            continue;
        std::string line = row.name;
        for (const field &f : row.fields) {
            if (f.name == nullptr)
                break;
            line += ' ';
            line += f.name;
            line += '=';
            line += field_value(event, f);
        }
        return line;
    }
    // An unlisted type is shown raw: data[0] to data[11], which are the documented offsets 4 to
    // 15. A byte set at offset 15 is therefore the last pair of hex digits.
    std::string line = "event type=" + std::to_string(event.mtype) + " bytes=";
    for (std::size_t i = 0; i < 12; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", event.data[i]);
        line += hex;
    }
    return line;
}

std::string describe_query(int32_t kind, const ats_rsp_body &reply)
{
    const std::string_view text = c_text(reply.text, sizeof reply.text);
    // The range test comes first, so the status appears only for kinds that don't exist at all.
    if (kind < 0 || kind > 14)
        return "no such report kind (status " + std::to_string(reply.status) + ")\n";
    if (kind == 0) {
        if (reply.status != ATS_RSP_OK)
            return "new short messages: none\n";
        std::string out = "new short messages:";
        std::string_view rest = text;
        // Each round takes one entry up to its semicolon. "SM,1;SM,2;" gives " SM 1;" and then "
        // SM 2;", after which nothing is left and the loop ends. A last entry without a semicolon
        // is printed without one and leaves through the break.
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            std::string_view entry = rest.substr(0, end);
            const std::size_t comma = entry.find(',');
            out += " ";
            out += printable(entry.substr(0, comma));
            if (comma != std::string_view::npos)
                out += " " + printable(entry.substr(comma + 1));
            out += end == std::string_view::npos ? "" : ";";
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
        return out + "\n";
    }
    if (kind == 2) {
        // Only the part after the colon is shown, so "^RSSI:4" reads "4 of 5"; a reply without a
        // colon is shown whole.
        const std::size_t colon = text.find(':');
        return "signal level: " +
               printable(colon == std::string_view::npos ? text : text.substr(colon + 1)) +
               " of 5\n";
    }
    for (const query_row &row : query_rows) {
        if (row.kind != kind)
            continue;
        // For the labelled kinds an empty text alone means that there is no report; the status is
        // not looked at.
        if (text.empty())
            return std::string(row.what) + ": none\n";
        std::string out = std::string(row.what) + ": " + printable(text) + "\n";
        // The raw line stays in the output, and kind 9 adds a second, indented line with its
        // values named.
        if (kind == 9)
            out += "  " + named_values(text, sysinfo_names) + "\n";
        return out;
    }
    return "nothing is stored for kind " + std::to_string(kind) + "\n";
}

std::string first_line(std::string_view file)
{
    // Without a line break find returns npos, and substr then takes the whole text.
    return std::string(file.substr(0, file.find('\n')));
}

std::string field_of(std::string_view file, std::string_view key, char separator)
{
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        // The length test comes first so that the index of the separator is inside the line.
        // Requiring the separator right behind the key keeps a key from matching a longer one that
        // begins the same way. The first matching line wins.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == separator) {
            std::string_view value = line.substr(key.size() + 1);
            // Trailing blanks and the carriage return of a CRLF file go before printable runs,
            // which would otherwise show the latter as \x0d. Leading blanks stay if a value
            // follows them.
            while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
                value.remove_suffix(1);
            return printable(value);
        }
        if (end == std::string_view::npos)
            break;
        file.remove_prefix(end + 1);
    }
    // A missing key gives the same empty string as a key with no value, so callers can't tell the
    // two apart.
    return "";
}

std::string card_state_text(std::string_view digit)
{
    return state_text(card_states, digit);
}

std::string service_state_text(std::string_view digit)
{
    // The same digit means different things in the two tables: "0" is a card being set up there,
    // but no service or a SIM that is down here.
    return state_text(service_states, digit);
}

}  // namespace tessctl
