// Signal level (0 to 5 bars) of the card's "^RSSI" report for the current system mode.
#include "tessard/state/signal_level.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "tessard/core/daemon_state.h"
#include "tessard/core/text_scan.h"
#include "tessard/platform/atshared.h"

namespace tessard {
namespace {

// Thresholds of levels 1 to 5 as percentages.  A level is gained at its
// rising value and lost below its falling value.
struct Thresholds {
    std::array<int32_t, 5> falling;
    std::array<int32_t, 5> rising;
};

constexpr Thresholds wcdma_thresholds{{19, 29, 32, 35, 41}, {19, 29, 32, 38, 45}};
constexpr Thresholds gprs_thresholds{{38, 48, 51, 54, 61}, {38, 48, 51, 58, 64}};

}  // namespace

int signal_level_for(std::string_view report, uint32_t sys_mode, int32_t &last_percent)
{
    // The value follows the first colon; a report without one reads as 0.
    size_t colon = report.find(':');
    int32_t v = colon == std::string_view::npos ? 0 : leading_int(report.substr(colon + 1));
    if (v == 0)
        v = 1;

    const Thresholds *table = nullptr;
    int32_t percent = 0;
    if (sys_mode == 15) {
        percent = (v * 100 - 10000) / 91;
        table = &wcdma_thresholds;
    } else if (sys_mode == 5 || sys_mode == 3) {
        percent = v * 100 / 31;
        table = sys_mode == 5 ? &wcdma_thresholds : &gprs_thresholds;
    }

    int level = 0;
    if (table != nullptr) {
        // Percentages compare signed: a value below the scale (negative
        // percentage) is the weakest signal, not the strongest.
        const auto &limits = last_percent < percent ? table->rising : table->falling;
        for (int32_t limit : limits) {
            if (limit > percent)
                break;
            ++level;
        }
    }
    last_percent = percent;
    return level;
}

}  // namespace tessard

namespace {

// The percentage of the previous conversion, for the hysteresis.
int32_t last_signal_percent = 0;

}  // namespace

void ats_signal_level(ats_rsp_body *reply)
{
    if (reply == nullptr)
        return;
    reply->text[sizeof reply->text - 1] = '\0';
    // The parser library takes the blanks out of the value after the colon.
    if (char *colon = std::strchr(reply->text, ':'))
        split_space(colon + 1, ' ');
    int level = tessard::signal_level_for(reply->text, g_wm_sysinfo.sys_mode, last_signal_percent);
    std::snprintf(reply->text, sizeof reply->text, "^RSSI:%d", level);
}
