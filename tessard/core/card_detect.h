// Finding the data card: its AT port, its kind and vendor, and the port probe of an unknown card.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessard {

// Kind bits of g_uCardKind.
constexpr uint32_t card_kind_td_scdma = 0x01;
constexpr uint32_t card_kind_cdma_series = 0x02;
constexpr uint32_t card_kind_model_known = 0x04;
constexpr uint32_t card_kind_qelmar = 0x10;
constexpr uint32_t card_kind_zte = 0x40;

// Vendor code of the card list's "Vendor" line.
enum class CardVendor : int { other = 0, bandluxe = 1, zte = 2 };

// Kind bits from the text of /proc/UsbModem (the first read of at most 255
// bytes): 0 when the driver lists no serial port.
uint32_t card_kind_from_list(std::string_view list);

// The vendor code after reading /proc/UsbModem line by line the way a
// 64-byte line buffer does (a longer line arrives in 63-character pieces):
// the first piece holding "Vendor" decides; without one `current` stays.
CardVendor card_vendor_from_list(std::string_view list, CardVendor current);

// One row of the probe: the command written to a port and the text that a
// line of the answer must hold (nullptr: no answer awaited).
struct ProbeRow {
    const char *command;
    const char *expect;
};

enum class ProbeStep : int { echo_off = 0, attention = 1, port_mode = 2, port_mode_query = 3 };

inline constexpr ProbeRow probe_table[] = {
    {"ATE0\r", nullptr},
    {"AT\r", "OK"},
    {"AT^GETPORTMODE\r", "GETPORTMODE"},
    {"AT^GETPORTMODE?\r", "GETPORTMODE"},
};

// The port map for /proc/proc_user_umts from a GETPORTMODE answer: one line
// per function found ("modem:ttyUSBn\n", "voice:ttyUSBn\n", "pcui:ttyUSBn\n"),
// at most 127 characters.
std::string port_map_from_answer(std::string_view answer);

}  // namespace tessard
