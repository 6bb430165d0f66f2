// The state files other gateway programs read, written with shell echo commands of fixed text and numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessard {

// State files (documented paths; the prefix is added when the command is made).
inline constexpr std::string_view umts_state_path = "/var/at/umts_state";
inline constexpr std::string_view umts_state_txt_path = "/var/umts_state.txt";
inline constexpr std::string_view tdconnstatus_path = "/var/at/tdconnstatus";
inline constexpr std::string_view sim_info_path = "/var/at/hspa_sim_info";
inline constexpr std::string_view zte_model_path = "/var/ZTECardModel";

enum class EchoMode { truncate, append };
// How the platform runs the command: waiting for it, or without waiting.
enum class ShellRun { wait, no_hang };

// "echo <text> > <path>" (or ">>"), with the prefixed path, quoted for the
// shell when it holds anything but plain path characters.  `text` is fixed
// text of the daemon or a number, never text the card sent.
std::string echo_command(std::string_view text, EchoMode mode, std::string_view path);

// Runs echo_command through the platform's fork utility.
void echo_to_file(std::string_view text, EchoMode mode, std::string_view path, ShellRun run);

// "echo <value> > <path>" without waiting (umts_state, umts_state.txt, tdconnstatus).
void write_state_digit(std::string_view path, int value);

// Rewrites /var/at/hspa_sim_info: the kind line and the two empty lines by
// shell commands, then "BoardNum=<identity>" appended by the daemon itself
// (the identity comes from the card and never reaches a shell); without an
// identity the line is "BoardNum=00000000".
void write_sim_info(uint32_t card_kind, std::optional<std::string_view> identity);

}  // namespace tessard
