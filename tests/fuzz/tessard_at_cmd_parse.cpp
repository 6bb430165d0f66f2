// The platform's line parser at_cmd_parse, its list and split_space.
//
// Input: a byte choosing the prefix (and, when its top bit is set, a form
// pair that does not belong to it), then the line.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessard/platform/atshared.h"
#include "fuzz_support.h"

namespace {

struct form {
    const char *prefix;
    int a, b;
};

constexpr form forms[] = {
    {"^SYSINFO", 9, 0}, {"+CPMS", 3, 0}, {"^CPIN", 2, 0}, {"^CONF", 0, 3}, {"^CEND", 0, 3},
    {"^CONN", 0, 3},    {"^ORIG", 0, 3}, {"^SIMST", 0, 3}, {"+CSSI", 0, 3}, {"+CSSU", 0, 3},
    {"+CCWA", 0, 3},    {"+CLIP", 0, 3}, {"+CMTI", 0, 3}, {"+CDSI", 0, 3}, {"^SYSINFO:", 9, 0},
    {"+CSQ", 0, 3},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const uint8_t pick = fuzz::take_byte(rest);
    const form &f = forms[(pick & 0x7f) % (sizeof forms / sizeof forms[0])];
    const int a = pick & 0x80 ? (pick >> 3) % 10 : f.a;
    const int b = pick & 0x80 ? pick % 4 : f.b;
    const std::string line(rest);  // NUL-terminated; a NUL inside ends it early
    at_cmd_node *head = reinterpret_cast<at_cmd_node *>(1);
    const int rc = at_cmd_parse(&head, f.prefix, line.c_str(), a, b);
    if (rc != 0 && head != nullptr)
        abort();
    for (const at_cmd_node *n = head; n; n = n->next) {
        if (!n->name || !n->value)
            abort();
        if (strlen(n->value) > line.size())
            abort();
    }
    free_at_cmd(head);
    std::string copy(line);
    if (split_space(copy.data(), ' ') != copy.data() || strchr(copy.c_str(), ' '))
        abort();
    return 0;
}
