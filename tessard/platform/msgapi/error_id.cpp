// Error ids of "+CME ERROR" and "+CMS ERROR" response texts, numeric or verbose.
#include "tessard/platform/msgapi.h"

#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// Turns the response text of a failed command into a numeric error id. Error_str_to_id looks for
// each prefix in kinds, and the first one found decides which table applies. The text after that
// prefix goes to error_id, which cuts it to one line and then either reads it as digits or
// compares it with the table's texts through same_text. The tables are constant and no state is
// kept between calls.
struct error_row {
    int id;
    std::string_view text;
};

// 3GPP TS 27.007, +CME ERROR result codes.
constexpr error_row cme_errors[] = {
    {0, "phone failure"},
    {1, "no connection to phone"},
    {2, "phone-adaptor link reserved"},
    {3, "operation not allowed"},
    {4, "operation not supported"},
    {5, "PH-SIM PIN required"},
    {6, "PH-FSIM PIN required"},
    {7, "PH-FSIM PUK required"},
    {10, "SIM not inserted"},
    {11, "SIM PIN required"},
    {12, "SIM PUK required"},
    {13, "SIM failure"},
    {14, "SIM busy"},
    {15, "SIM wrong"},
    {16, "incorrect password"},
    {17, "SIM PIN2 required"},
    {18, "SIM PUK2 required"},
    {20, "memory full"},
    {21, "invalid index"},
    {22, "not found"},
    {23, "memory failure"},
    {24, "text string too long"},
    {25, "invalid characters in text string"},
    {26, "dial string too long"},
    {27, "invalid characters in dial string"},
    {30, "no network service"},
    {31, "network timeout"},
    {32, "network not allowed - emergency calls only"},
    {40, "network personalization PIN required"},
    {41, "network personalization PUK required"},
    {42, "network subset personalization PIN required"},
    {43, "network subset personalization PUK required"},
    {44, "service provider personalization PIN required"},
    {45, "service provider personalization PUK required"},
    {46, "corporate personalization PIN required"},
    {47, "corporate personalization PUK required"},
    {48, "hidden key required"},
    {49, "EAP method not supported"},
    {50, "incorrect parameters"},
    {100, "unknown"},
    {103, "illegal MS"},
    {106, "illegal ME"},
    {107, "GPRS services not allowed"},
    {111, "PLMN not allowed"},
    {112, "location area not allowed"},
    {113, "roaming not allowed in this location area"},
    {132, "service option not supported"},
    {133, "requested service option not subscribed"},
    {134, "service option temporarily out of order"},
    {148, "unspecified GPRS error"},
    {149, "PDP authentication failure"},
    {150, "invalid mobile class"},
};

// 3GPP TS 27.005, +CMS ERROR result codes.
constexpr error_row cms_errors[] = {
    {300, "ME failure"},
    {301, "SMS service of ME reserved"},
    {302, "operation not allowed"},
    {303, "operation not supported"},
    {304, "invalid PDU mode parameter"},
    {305, "invalid text mode parameter"},
    {310, "SIM not inserted"},
    {311, "SIM PIN required"},
    {312, "PH-SIM PIN required"},
    {313, "SIM failure"},
    {314, "SIM busy"},
    {315, "SIM wrong"},
    {316, "SIM PUK required"},
    {317, "SIM PIN2 required"},
    {318, "SIM PUK2 required"},
    {320, "memory failure"},
    {321, "invalid memory index"},
    {322, "memory full"},
    {330, "SMSC address unknown"},
    {331, "no network service"},
    {332, "network timeout"},
    {340, "no +CNMA acknowledgement expected"},
    {500, "unknown error"},
};

struct error_kind {
    std::string_view prefix;
    const error_row *rows;
    std::size_t count;
};

// The order matters: a text holding both prefixes is read as a CME error, wherever the two stand.
// Separate tables are needed because the same words have different ids: "SIM busy" is 14 in the
// first and 314 in the second.
constexpr error_kind kinds[] = {
    {"+CME ERROR:", cme_errors, std::size(cme_errors)},
    {"+CMS ERROR:", cms_errors, std::size(cms_errors)},
};

// Response texts are at most this long; nothing beyond is looked at.
constexpr std::size_t max_text = 2049;

// Folds only the ASCII letters, so the locale has no influence. The lengths must be equal, so a
// text that merely begins like a table entry does not match.
bool same_text(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int error_id(std::string_view detail, const error_kind &kind)
{
    while (!detail.empty() && is_blank(detail.front()))
        detail.remove_prefix(1);
    // Cut before the trailing blanks are trimmed, so that blanks ahead of the line end go too: "
    // 10 \r\nOK" becomes "10".
    detail = detail.substr(0, detail.find_first_of("\r\n"));
    while (!detail.empty() && is_blank(detail.back()))
        detail.remove_suffix(1);
    // Without this check an empty detail would pass the digit test below and come back as id 0, a
    // real entry of the CME table.
    if (detail.empty())
        return -1;
    if (detail.find_first_not_of("0123456789") == std::string_view::npos) {
        // Nine digits reach at most 999999999, which fits an int; leading zeros count towards the
        // length. A numeric id is returned without a table lookup, so 999 gives 999.
        if (detail.size() > 9)
            return -1;
        int id = 0;
        for (char c : detail)
            id = id * 10 + (c - '0');
        return id;
    }
    for (std::size_t i = 0; i < kind.count; ++i)
        if (same_text(detail, kind.rows[i].text))
            return kind.rows[i].id;
    return -1;
}

}  // namespace

extern "C" int Error_str_to_id(const char *text)
{
    if (text == nullptr)
        return -1;
    std::string_view all(text, strnlen(text, max_text));
    for (const error_kind &kind : kinds) {
        std::size_t at = all.find(kind.prefix);
        // The first prefix found settles the result, even when error_id gives -1. The prefix may
        // stand anywhere in the text, but its case must match.
        if (at != std::string_view::npos)
            return error_id(all.substr(at + kind.prefix.size()), kind);
    }
    return -1;
}
