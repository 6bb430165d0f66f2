// ADMIN_WHO's listing of the live sessions.
#include "corvad/protocol/admin_who.h"

#include <cstdio>
#include <ctime>

namespace {

// The field's text up to its first NUL, with control bytes shown as '?'.
std::string field_text(std::string_view field)
{
    std::string text(field.substr(0, field.find('\0')));
    for (char &c : text) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    }
    return text;
}

}  // namespace

std::string admin_who_line(int32_t pid, std::string_view user, std::string_view host,
                           int32_t login_time)
{
    time_t when = login_time;
    char stamp[32];
    struct tm local;
    // ctime's own form; a time that cannot be rendered still ends the line.
    if (!localtime_r(&when, &local) || !asctime_r(&local, stamp))
        snprintf(stamp, sizeof stamp, "?\n");
    std::string u = field_text(user);
    std::string h = field_text(host);
    char head[24];
    snprintf(head, sizeof head, "200-%-10i", static_cast<int>(pid));
    std::string line(head);
    line += u;
    if (u.size() < 15)
        line.append(15 - u.size(), ' ');
    line += h;
    if (h.size() < 20)
        line.append(20 - h.size(), ' ');
    line += stamp;
    return line;
}
