// The state files other gateway programs read: umts_state, umts_state.txt, hspa_sim_info, ZTECardModel, datastatics.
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

// "echo <value> > <path>" without the daemon waiting for it.
void write_state_digit(const char *path, int value);

// Rewrites /var/at/hspa_sim_info: the kind line and the two empty lines by
// shell commands, then "BoardNum=<identity>" appended by the daemon itself
// (the identity comes from the card and never reaches a shell); without an
// identity the line is "BoardNum=00000000".
void write_sim_info(uint32_t card_kind, std::optional<std::string_view> identity);

// Replaces the file at the documented `path` with `content` in one step: the
// text goes to "<path>.tmp" beside it, which is then renamed over the file,
// so a reader sees the old content or the new one, never a part.  False (and
// a log line) when it could not be written; the old file then stays.
bool replace_state_file(const char *path, std::string_view content);

}  // namespace tessard
