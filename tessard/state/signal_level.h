// Signal level (0 to 5 bars) of the card's "^RSSI" report for the current system mode.
#pragma once

#include <cstdint>
#include <string_view>

#include "tessard/core/at_records.h"

// Rewrites the reply text of a signal query as "^RSSI:%d" with the level.
void ats_signal_level(ats_rsp_body *reply);

namespace tessard {

// Level of the report text (e.g. "^RSSI:15") under `sys_mode` (15, 5, 3; any
// other mode gives 0).  The percentage of the previous conversion is passed in
// `last_percent`, which chooses between the rising and the falling thresholds
// (hysteresis), and is replaced by this conversion's percentage.
int signal_level_for(std::string_view report, uint32_t sys_mode, int32_t &last_percent);

}  // namespace tessard
