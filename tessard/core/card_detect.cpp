// Finding the data card: its AT port, its kind and vendor, and the port probe of an unknown card.
#include "tessard/core/card_detect.h"

#include "tessard/state/text_scan.h"

namespace tessard {

uint32_t card_kind_from_list(std::string_view list)
{
    if (contains(list, "Usb-Serial Port Num:0"))
        return 0;
    uint32_t kind = 0;
    if (contains(list, "Qelmar"))
        kind |= card_kind_qelmar;
    if (contains(list, "ZTE"))
        kind |= card_kind_zte;
    if (contains(list, "TD-SCDMA"))
        kind |= card_kind_td_scdma;
    return kind;
}

CardVendor card_vendor_from_list(std::string_view list, CardVendor current)
{
    constexpr size_t piece_max = 63;
    while (!list.empty()) {
        size_t end = list.find('\n');
        size_t len = end == std::string_view::npos ? list.size() : end + 1;
        if (len > piece_max)
            len = piece_max;
        std::string_view piece = list.substr(0, len);
        list.remove_prefix(len);
        if (!contains(piece, "Vendor"))
            continue;
        if (contains(piece, "Bandluxe"))
            return CardVendor::bandluxe;
        if (contains(piece, "ZTE"))
            return CardVendor::zte;
        return CardVendor::other;
    }
    return current;
}

namespace {

// A function of the card and where its port number stands after the start
// of the function's name in the GETPORTMODE answer ("PCUI:2,MDM:0,DIAG:1").
struct PortFunction {
    const char *name;
    size_t digit_offset;
    const char *line;
};

constexpr PortFunction port_functions[] = {
    {"MDM", 4, "modem:ttyUSB"},
    {"DIAG", 5, "voice:ttyUSB"},
    {"PCUI", 5, "pcui:ttyUSB"},
};

}  // namespace

std::string port_map_from_answer(std::string_view answer)
{
    constexpr size_t map_max = 127;
    std::string map;
    for (const PortFunction &f : port_functions) {
        size_t at = answer.find(f.name);
        if (at == std::string_view::npos)
            continue;
        // The map names a device node: only a port number may go into it.
        size_t pos = at + f.digit_offset;
        if (pos >= answer.size() || answer[pos] < '0' || answer[pos] > '9')
            continue;
        std::string line = f.line;
        line += answer[pos];
        line += '\n';
        if (map.size() + line.size() > map_max)
            break;
        map += line;
    }
    return map;
}

}  // namespace tessard
