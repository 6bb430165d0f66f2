// The stand-ins' files under the root prefix: NVRAM, port map, PIN record, log, monitor wake-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/temp_root.h"
#include "tessard/platform/bhalapi.h"
#include "tessard/platform/vgputil.h"

namespace {

using BoardFiles = TempRoot;

// Checks the platform functions that keep their data in files, each against a temporary tree
// supplied by the fixture. A test writes a file through the fixture, calls the function and checks
// the result, or calls first and reads the file back. The functions for NVRAM, port map, PIN
// record and monitor wake-ups take no path and find their files under the root, whereas the log
// function is given the full path.
TEST_F(BoardFiles, NvramGetFindsExactKeys)
{
    // The longer key comes first, so a search by prefix would wrongly return 9 for
    // auto_validate_times. "x=a=b" splits at the first equals sign, "=7" must not answer the empty
    // key, and the last line has no line feed.
    write("/var/nvram", "auto_validate_times_old=9\nauto_validate_times=3\r\nempty=\nx=a=b\n=7\nlast=end");
    struct {
        const char *key;
        const char *value;
    } rows[] = {
        {"auto_validate_times", "3"}, {"empty", ""}, {"x", "a=b"}, {"last", "end"},
        {"auto_validate", nullptr}, {"missing", nullptr}, {"", nullptr}, {"x=a", nullptr},
    };
    for (const auto &row : rows) {
        const char *got = nvram_get(row.key);
        if (row.value == nullptr)
            EXPECT_EQ(got, nullptr) << row.key;
        else
            EXPECT_STREQ(got, row.value) << row.key;
    }
    EXPECT_EQ(nvram_get(nullptr), nullptr);
}

TEST_F(BoardFiles, NvramGetWithoutStoreIsUnset)
{
    // No store has been written, so a missing file reads like a missing key.
    EXPECT_EQ(nvram_get("auto_validate_times"), nullptr);
}

struct map_row {
    const char *map;
    // Selects the line of the map: 0 is modem, 1 is pcui and 2 is voice. Other numbers, such as 3
    // or -1, name no port.
    int which;
    const char *name;  // null: no port
};

TEST_F(BoardFiles, PortMapNamesTheCardsPorts)
{
    // The label must match exactly, and the value must be ttyUSB followed by digits alone. One and
    // two digits pass, while none, four, or a trailing letter are refused, as is a path. Leading
    // blanks and a CR are tolerated.
    const map_row rows[] = {
        {"modem:ttyUSB0\nvoice:ttyUSB1\npcui:ttyUSB2\n", 1, "ttyUSB2"},
        {"modem:ttyUSB0\nvoice:ttyUSB1\npcui:ttyUSB2\n", 0, "ttyUSB0"},
        {"modem:ttyUSB0\nvoice:ttyUSB1\npcui:ttyUSB2\n", 2, "ttyUSB1"},
        {"modem:ttyUSB0\npcui:ttyUSB3", 1, "ttyUSB3"},      // no voice line, no final LF
        {"  pcui:ttyUSB12\r\n", 1, "ttyUSB12"},
        {"modem:ttyUSB0\n", 1, nullptr},
        {"", 1, nullptr},
        {"pcui:\n", 1, nullptr},
        {"pcui:ttyUSB\n", 1, nullptr},
        {"pcui:ttyUSB2x\n", 1, nullptr},
        {"pcui:../../etc/passwd\n", 1, nullptr},
        {"pcui:ttyUSB1234\n", 1, nullptr},
        {"xpcui:ttyUSB2\n", 1, nullptr},
        {"pcui:ttyUSB2\n", 3, nullptr},
        {"pcui:ttyUSB2\n", -1, nullptr},
    };
    for (const map_row &row : rows) {
        write("/proc/proc_user_umts", row.map);
        char name[32];
        // Leaves no zero byte in the buffer, so the comparison below depends on the terminator
        // written by the call.
        std::memset(name, '#', sizeof name);
        int rc = VGP_Get3GUsbStickNode(row.which, name);
        // Here 0 means that no port was found and nonzero means success, the reverse of the PIN
        // and log functions below.
        if (row.name == nullptr) {
            EXPECT_EQ(rc, 0) << row.map << " " << row.which;
        } else {
            EXPECT_NE(rc, 0) << row.map;
            EXPECT_STREQ(name, row.name);
        }
    }
    unlink(path("/proc/proc_user_umts").c_str());
    char name[32];
    EXPECT_EQ(VGP_Get3GUsbStickNode(1, name), 0);
    EXPECT_EQ(VGP_Get3GUsbStickNode(1, nullptr), 0);
}

TEST_F(BoardFiles, PinRecordIsStoredRawAndReadBack)
{
    // The stored file is the raw struct, so its size and offsets are the file format. The checks
    // below expect pin at byte 24, card_id at 36 and enable at 68.
    static_assert(sizeof(bhal_pin_info) == 72);
    bhal_pin_info info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(BSP_BHAL_GetPinInfo(&info), 0);  // none stored: all zeros
    for (unsigned char b : std::string(reinterpret_cast<char *>(&info), sizeof info))
        ASSERT_EQ(b, 0);

    // Gives every board byte a different value above 0x7f, so bytes that were lost, moved or
    // treated as text would show in the comparisons.
    for (std::size_t i = 0; i < sizeof info.board; ++i)
        info.board[i] = static_cast<unsigned char>(0xb0 + i);
    std::strcpy(info.pin, "1234");
    std::strcpy(info.card_id, "356789012345678");
    info.enable = 1;
    info.board_tail[2] = 0x7f;
    ASSERT_EQ(BSP_BHAL_SetPinInfo(&info), 0);
    std::string raw = read("/var/pininfo");
    ASSERT_EQ(raw.size(), 72u);
    EXPECT_EQ(raw.substr(24, 5), std::string("1234\0", 5));
    EXPECT_EQ(raw.substr(36, 15), "356789012345678");
    EXPECT_EQ(raw[68], 1);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0xb0);
    // After a successful store, no file with the .new suffix may be left beside the record.
    EXPECT_FALSE(exists("/var/pininfo.new"));

    bhal_pin_info back;
    ASSERT_EQ(BSP_BHAL_GetPinInfo(&back), 0);
    EXPECT_EQ(std::memcmp(&back, &info, sizeof info), 0);
}

TEST_F(BoardFiles, PinRecordOfAnotherSizeIsRefused)
{
    bhal_pin_info info;
    // The sizes are zero and one byte either side of the valid 72. An empty file is refused with
    // -1, unlike a missing one, which gives a zeroed record and 0.
    for (std::size_t size : {0u, 71u, 73u}) {
        write("/var/pininfo", std::string(size, '\1'));
        EXPECT_EQ(BSP_BHAL_GetPinInfo(&info), -1) << size;
    }
    EXPECT_EQ(BSP_BHAL_GetPinInfo(nullptr), -1);
    EXPECT_EQ(BSP_BHAL_SetPinInfo(nullptr), -1);
}

TEST_F(BoardFiles, PinRecordWithoutItsDirectoryFailsToStore)
{
    // Points the root at a directory that does not exist, so the record's parent is missing and
    // the store has to report -1.
    setenv("GATEWAY_ROOT", path("/nowhere").c_str(), 1);
    bhal_pin_info info = {};
    EXPECT_EQ(BSP_BHAL_SetPinInfo(&info), -1);
}

TEST_F(BoardFiles, SyslogAppendsTheTextAsGiven)
{
    std::string log = path("/var/at/tessa.log");
    ASSERT_EQ(_syslog(log.c_str(), 4, "[            main:  120]:first\n"), 0);
    ASSERT_EQ(_syslog(log.c_str(), 1, "100% %s %n\n"), 0);  // not a format
    // The numbers 4 and 1 passed with the two texts leave no trace in the file, and the second
    // call appends to the first.
    EXPECT_EQ(read("/var/at/tessa.log"), "[            main:  120]:first\n100% %s %n\n");
    EXPECT_EQ(_syslog(path("/nodir/x.log").c_str(), 1, "x"), -1);
    EXPECT_EQ(_syslog(nullptr, 1, "x"), -1);
    EXPECT_EQ(_syslog(log.c_str(), 1, nullptr), -1);
}

TEST_F(BoardFiles, MonitorWakeupsAreCounted)
{
    EXPECT_EQ(BSP_SYS_WakeupMonitorTask(), 0);
    EXPECT_EQ(BSP_SYS_WakeupMonitorTask(), 0);
    // Each call adds one line, so the number of lines is the number of wake-ups.
    EXPECT_EQ(read("/var/bhal_monitor_wakeups"), "wakeup\nwakeup\n");
}

}  // namespace
