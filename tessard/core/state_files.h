// The state files and pid files other gateway programs read: umts_state, hspa_sim_info, datastatics, tessa.pid, ...
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessard {

// State files (documented paths; the prefix is added where they are used).
inline constexpr const char *umts_state_path = "/var/at/umts_state";
inline constexpr const char *umts_state_txt_path = "/var/umts_state.txt";
inline constexpr const char *sim_info_path = "/var/at/hspa_sim_info";
inline constexpr const char *zte_model_path = "/var/ZTECardModel";
inline constexpr const char *datastatics_path = "/var/at/datastatics";
inline constexpr const char *tdconnstatus_path = "/var/at/tdconnstatus";
// The folder of most of them, made at start.
inline constexpr const char *state_dir_path = "/var/at";

// Pid files: the daemon's own two, and those of the programs it ends when
// the card goes away.
inline constexpr const char *tessa_pid_path = "/var/at/tessa.pid";
inline constexpr const char *proc_pid_path = "/proc/proc_user_tessard.pid";
inline constexpr const char *pppd_pid_path = "/var/at/pppd.pid";
inline constexpr const char *textor_run_pid_path = "/var/run/textor.pid";

// "echo <value> > <path>" without the daemon waiting for it.
void write_state_digit(const char *path, int value);

// Rewrites /var/at/hspa_sim_info: the kind line and the two empty lines by
// shell commands, then "BoardNum=<identity>" appended by the daemon itself
// (the identity comes from the card and never reaches a shell); without an
// identity the line is "BoardNum=00000000".
void write_sim_info(uint32_t card_kind, std::optional<std::string_view> identity);

// The start-up content of /var/at/hspa_sim_info (kind 0x14, every other
// value empty), written at start and when the card is no longer listed.
void reset_sim_info();

// Replaces the file at the documented `path` with `content` in one step: the
// text goes to "<path>.tmp" beside it, which is then renamed over the file,
// so a reader sees the old content or the new one, never a part.  False (and
// a log line) when it could not be written; the old file then stays.
bool replace_state_file(const char *path, std::string_view content);

}  // namespace tessard
