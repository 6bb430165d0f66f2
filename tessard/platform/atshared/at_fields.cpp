// Splits one AT response or report line into its named fields (at_cmd_parse).
#include "tessard/platform/atshared.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// One row per prefix: the (a, b) pair its callers pass and the names of its
// values by position.  Values beyond the names are dropped.
struct prefix_row {
    std::string_view prefix;
    int a;
    int b;
    const char *const *names;
};

constexpr const char *sysinfo_names[] = {"srv_status", "srv_domain", "roam_status", "sys_mode",
                                         "sim_state", "lock_state", "sys_submode", nullptr};
constexpr const char *cpms_names[] = {"mem1", "used1", "total1", "mem2", "used2",
                                      "total2", "mem3", "used3", "total3", nullptr};
constexpr const char *cpin_names[] = {"code", "times", "puk_times", "pin_times",
                                      "puk2_times", "pin2_times", nullptr};
constexpr const char *conf_names[] = {"call_id", nullptr};
constexpr const char *cend_names[] = {"call_id", "duration", "end_status", "cc_cause", nullptr};
constexpr const char *conn_names[] = {"call_id", "call_type", nullptr};
constexpr const char *simst_names[] = {"sim_state", "lock_state", nullptr};
constexpr const char *cssi_names[] = {"code1", nullptr};
constexpr const char *cssu_names[] = {"code2", nullptr};
constexpr const char *ccwa_names[] = {"number", "type", "class", nullptr};
// 27.007 order: number, type, subaddress, subaddress type, alpha, validity.
constexpr const char *clip_names[] = {"call_num", "call_type", "subaddr", "satype",
                                      "alpha", "cli_validity", nullptr};
constexpr const char *cmti_names[] = {"mem", "index", nullptr};

constexpr int unsolicited = 3;

constexpr prefix_row prefix_table[] = {
    {"^SYSINFO", 9, 0, sysinfo_names},
    {"+CPMS", 3, 0, cpms_names},
    {"^CPIN", 2, 0, cpin_names},
    {"^CONF", 0, unsolicited, conf_names},
    {"^CEND", 0, unsolicited, cend_names},
    {"^CONN", 0, unsolicited, conn_names},
    {"^ORIG", 0, unsolicited, conn_names},
    {"^SIMST", 0, unsolicited, simst_names},
    {"+CSSI", 0, unsolicited, cssi_names},
    {"+CSSU", 0, unsolicited, cssu_names},
    {"+CCWA", 0, unsolicited, ccwa_names},
    {"+CLIP", 0, unsolicited, clip_names},
    {"+CMTI", 0, unsolicited, cmti_names},
    {"+CDSI", 0, unsolicited, cmti_names},
};

// Lines longer than a response text are not looked at beyond this.
constexpr std::size_t max_line = 2048;

const prefix_row *find_row(std::string_view prefix)
{
    if (!prefix.empty() && prefix.back() == ':')
        prefix.remove_suffix(1);
    for (const prefix_row &row : prefix_table)
        if (row.prefix == prefix)
            return &row;
    return nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Finds the text after "<prefix>:" (blanks allowed before the colon) up to
// the end of the line; false when the line holds no such prefix.
bool fields_text(std::string_view line, std::string_view prefix, std::string_view &out)
{
    for (std::size_t at = line.find(prefix); at != std::string_view::npos;
         at = line.find(prefix, at + 1)) {
        std::size_t pos = at + prefix.size();
        while (pos < line.size() && is_blank(line[pos]))
            ++pos;
        if (pos < line.size() && line[pos] == ':') {
            std::string_view rest = line.substr(pos + 1);
            std::size_t end = rest.find_first_of("\r\n");
            out = rest.substr(0, end);
            return true;
        }
    }
    return false;
}

char *copy_text(std::string_view text)
{
    char *p = static_cast<char *>(std::malloc(text.size() + 1));
    if (p != nullptr) {
        std::memcpy(p, text.data(), text.size());
        p[text.size()] = '\0';
    }
    return p;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Cuts the next value off `rest`: blanks around it are dropped, a quoted value
// keeps its commas and loses its quotes.  False for an unterminated quote or
// text after a closing quote.
bool next_value(std::string_view &rest, std::string_view &value, bool &more)
{
    std::size_t comma = std::string_view::npos;
    std::size_t lead = rest.find_first_not_of(" \t");
    if (lead != std::string_view::npos && rest[lead] == '"') {
        std::size_t close = rest.find('"', lead + 1);
        if (close == std::string_view::npos)
            return false;
        value = rest.substr(lead + 1, close - lead - 1);
        std::size_t after = rest.find_first_not_of(" \t", close + 1);
        if (after != std::string_view::npos && rest[after] != ',')
            return false;
        comma = after;
    } else {
        comma = rest.find(',');
        value = trim(rest.substr(0, comma));
    }
    more = comma != std::string_view::npos;
    rest = more ? rest.substr(comma + 1) : std::string_view();
    return true;
}

}  // namespace

extern "C" void free_at_cmd(at_cmd_node *head)
{
    while (head != nullptr) {
        at_cmd_node *next = head->next;
        std::free(head->name);
        std::free(head->value);
        std::free(head);
        head = next;
    }
}

extern "C" int at_cmd_parse(at_cmd_node **head, const char *prefix, const char *line, int a, int b)
{
    if (head == nullptr)
        return -1;
    *head = nullptr;
    if (prefix == nullptr || line == nullptr)
        return -1;
    const prefix_row *row = find_row(prefix);
    if (row == nullptr || row->a != a || row->b != b)
        return -1;
    std::string_view rest;
    if (!fields_text(std::string_view(line, strnlen(line, max_line)), row->prefix, rest))
        return -1;
    if (trim(rest).empty())
        return -1;

    at_cmd_node *first = nullptr;
    at_cmd_node **tail = &first;
    const char *const *name = row->names;
    bool more = true;
    while (more) {
        std::string_view value;
        if (!next_value(rest, value, more)) {
            free_at_cmd(first);
            return -1;
        }
        if (*name == nullptr)
            continue;  // a value beyond the table: dropped
        auto *node = static_cast<at_cmd_node *>(std::calloc(1, sizeof(at_cmd_node)));
        if (node == nullptr) {
            free_at_cmd(first);
            return -1;
        }
        *tail = node;
        tail = &node->next;
        node->name = copy_text(*name);
        node->value = copy_text(value);
        if (node->name == nullptr || node->value == nullptr) {
            free_at_cmd(first);
            return -1;
        }
        ++name;
    }
    *head = first;
    return 0;
}
