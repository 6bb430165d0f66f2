// Finding the data card: its AT port, its kind and vendor, and the port probe of an unknown card.
#pragma once

#include <string>
#include <string_view>

// 0 when the card's AT port is open and the card classified; -1 after 46
// failed attempts or when the model identification fails.
int ats_wait_for_card();
// The kind bits from the card driver's list (0 when no card is listed).
int ats_get_card_kind();
// The port probe of an unknown card, asked for by SIGUSR2 and run by the main
// loop at its next turn.  Returns ATS_PROBE_RESTART when the main loop must
// start over from the card search, 0 when it goes on where it was.
constexpr int ATS_PROBE_RESTART = 100;
int ats_probe_ports();

// Opens the card's AT port named by the platform's port map, puts it into
// raw mode and reads the vendor code from /proc/UsbModem: 0, or -1.
int ats_open_card_port();

// Opens `path` for reading and writing in up to 6 attempts a second apart:
// 0 with the descriptor, or -1.
int ats_open_port_retry(const char *path, int *fd);

// Writes `command` to the probed port and, when `expect` is given, reads
// until a line holds it (or its lower-case form), collecting the lines into
// `result` when given: 0, or -1 on a write or read failure, a dry port or
// after 31 ticks.
int ats_probe_send(int fd, const char *command, const char *expect, std::string *result);

// Takes the lines waiting in the probe ring: 0 when one holds `expect`,
// -1 when the ring ran dry first.
int ats_probe_match(const char *expect, std::string *result);

namespace tessard {

// Kind bits from the text of /proc/UsbModem (the first read of at most 255
// bytes): 0 when the driver lists no serial port.
int card_kind_from_list(std::string_view list);

// The vendor code (ATS_VENDOR_*) after reading /proc/UsbModem line by line
// the way a 64-byte line buffer does (a longer line arrives in 63-character
// pieces): the first piece holding "Vendor" decides; without one `current`
// stays.
int card_vendor_from_list(std::string_view list, int current);

// One row of the probe: the command written to a port and the text that a
// line of the answer must hold (nullptr: no answer awaited).
struct ProbeRow {
    const char *command;
    const char *expect;
};

// The rows of the probe table, in its order.
enum class ProbeStep : int { echo_off = 0, attention = 1, port_mode = 2, port_mode_query = 3 };

// The port map for /proc/proc_user_umts from a GETPORTMODE answer: one line
// per function found ("modem:ttyUSBn\n", "voice:ttyUSBn\n", "pcui:ttyUSBn\n"),
// at most 127 characters.
std::string port_map_from_answer(std::string_view answer);

// Writes `map` to the driver's /proc/proc_user_umts: true when the whole map
// went in.
bool write_port_map(std::string_view map);

}  // namespace tessard

// The commands of the port probe and the text each answer must hold.
inline constexpr tessard::ProbeRow ats_port_probe_table[] = {
    {"ATE0\r", nullptr},
    {"AT\r", "OK"},
    {"AT^GETPORTMODE\r", "GETPORTMODE"},
    {"AT^GETPORTMODE?\r", "GETPORTMODE"},
};
