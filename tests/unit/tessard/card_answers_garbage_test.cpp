// Random card answers through every parser of detection, identification, PIN and poll: bounded results, no faults.
#include "tessard/core/card_detect.h"
#include "tessard/state/card_ident.h"
#include "tessard/state/pin.h"
#include "tessard/state/signal_level.h"
#include "tessard/state/status_poll.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Words the parsers look for, mixed into the noise so that their paths run.
const char *const words[] = {"Model:", "Revision:", "IMEI: ", "DSN:", "GSN:", "MDM", "DIAG",
                             "PCUI", "Vendor", "ZTE", "Qelmar", "^RSSI:", ": ", ",", "\r",
                             "\n", "ERROR", "+SSND:", "NO SERV", "HSPA", "$QCPINSTAT: ",
                             "READY", "NO SERVICE", "99999999999", "-"};

// Repeatable noise: the seed is fixed, so each run sees the same texts and a failing round comes
// back. An added or removed draw changes every text after it.
struct Noise {
    uint32_t state = 12345;
    // One step of a linear congruential generator that relies on unsigned wrap at 32 bits. The low
    // 8 bits are dropped because they repeat after short periods, which leaves a 24-bit value.
    uint32_t next()
    {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    // Joins 0 to 23 parts. About a third are whole parser words, the others single bytes of any
    // value, NUL included.
    std::string text()
    {
        std::string out;
        size_t parts = next() % 24;
        for (size_t i = 0; i < parts; ++i) {
            if (next() % 3 == 0)
                out += words[next() % (sizeof words / sizeof words[0])];
            else
                out += static_cast<char>(next() % 256);
        }
        return out;
    }
};

// The cast matters where char is signed: without it bytes from 0x80 up would be negative and count
// as below 0x20.
bool has_control(std::string_view s)
{
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return true;
    }
    return false;
}

TEST(CardAnswersGarbage, ParsersStayWithinTheirBounds)
{
    Noise noise;
    for (int round = 0; round < 20000; ++round) {
        std::string a = noise.text();

        if (auto model = tessard::model_from_ati(a)) {
            ASSERT_LE(model->size(), 127u);
        }
        for (auto id : {tessard::imei_identity(a), tessard::serial_identity(a, "DSN:")}) {
            if (id) {
                ASSERT_LE(id->size(), tessard::identity_max);
                ASSERT_FALSE(has_control(*id)) << a;
            }
        }
        int zte = static_cast<int>(tessard::zte_model_from_cgmm(a));
        ASSERT_TRUE(zte == 0 || zte == 1 || zte == 2);

        std::string map = tessard::port_map_from_answer(a);
        ASSERT_LE(map.size(), 127u);
        // Each line must end in a line feed and, before it, in a digit. The shortest entry,
        // "pcui:ttyUSB0", has 12 characters.
        for (size_t at = 0; at < map.size();) {
            size_t end = map.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            std::string line = map.substr(at, end - at);
            ASSERT_TRUE(line.size() >= 12 && line.back() >= '0' && line.back() <= '9') << line;
            at = end + 1;
        }

        // 7 is none of the vendor codes, so getting it back means that the list left the current
        // code unchanged.
        int vendor = tessard::card_vendor_from_list(a, 7);
        ASSERT_TRUE(vendor == 0 || vendor == 1 || vendor == 2 || vendor == 7);
        // Only the bits 0x40, 0x10 and 0x01 may be set.
        ASSERT_EQ(tessard::card_kind_from_list(a) & ~0x51, 0);

        // Shifts the 24-bit draw to -8388608..8388607, so that the last level passed in is often
        // negative or far above 5.
        int32_t last = static_cast<int32_t>(noise.next()) - (1 << 23);
        for (uint32_t mode : {0u, 3u, 5u, 15u}) {
            int level = tessard::signal_level_for(a, mode, last);
            ASSERT_GE(level, 0);
            ASSERT_LE(level, 5);
        }

        // All three parsers fill the same f, so zte_transitions below works on whatever mix they
        // leave.
        ats_sysinfo f{};
        tessard::zte_ssnd_fields(a, f);
        tessard::zte_zpas_fields(a, f);
        tessard::qcpinstat_fields(a, f);
        tessard::PollFlags flags{static_cast<int>(noise.next() % 2), 1};
        ASSERT_LE(tessard::sysmode_transitions(a, flags).count, 1);
        ASSERT_LE(tessard::zte_transitions(f, flags).count, 2);

        // The result is free here; the call only has to return.
        tessard::attempts_left_in_answer(a);
        ats_pin_status st{};
        tessard::pin_status_set_field(st, "code", a);
        // The code field has to stay terminated even when the answer is longer than the field.
        ASSERT_EQ(st.code[sizeof st.code - 1], '\0');
        tessard::auto_pin_step(a.substr(0, 8), 1, a);
    }
}

}  // namespace
