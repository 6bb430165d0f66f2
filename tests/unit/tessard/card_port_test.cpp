// The card's AT port and card list: the port map, raw terminal modes, vendor and kind from /proc/UsbModem.
#include "tessard/core/card_detect.h"

#include "tessard/core/daemon_state.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "tests/unit/temp_root.h"

namespace {

// Runs the card port and card list functions against a temporary root, where the tests write the
// /proc files and a pseudo-terminal can take the place of ttyUSB2. Opening the port looks up the
// pcui entry of the port map, leaves the descriptor in g_card_fd and updates g_card_vendor from
// the card list. Both globals outlive a test, so TearDown closes the port and the vendor tests set
// a starting value first. The last tests cover writing the port map.
class CardRoot : public ::testing::Test {
protected:
    void TearDown() override
    {
        ats_close_card_port();
        if (master >= 0)
            close(master);
    }
    // Hides the system call of the same name inside the fixture, so a test that wants that one has
    // to say ::write.
    void write(const std::string &path, const std::string &text) { tree.write(path, text); }
    // A pseudo-terminal whose slave is the card's ttyUSB2.
    bool make_port()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side can be opened only after both grantpt and unlockpt have succeeded.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return false;
        return symlink(ptsname(master), (root + "/dev/ttyUSB2").c_str()) == 0;
    }
    gw_test::temp_root tree{"tessard_card", gw_test::temp_root::gateway_root, {"/proc", "/dev"}};
    // Built from tree, so it has to stay declared after it.
    const std::string root = tree.dir();
    int master = -1;
};

TEST_F(CardRoot, KindFromTheFirst255Bytes)
{
    write("/proc/UsbModem", "Vendor:ZTE\nUsb-Serial Port Num:4\n");
    EXPECT_EQ(ats_get_card_kind(), 0x40);
    // The 260 blanks push the name past the 255 bytes that are read.
    write("/proc/UsbModem", std::string(260, ' ') + "Qelmar\n");
    EXPECT_EQ(ats_get_card_kind(), 0);
    // The blanks and "Qelmar " take 248 bytes, which leaves room for "TD-SCDM" only. The vendor is
    // found but the last letter of TD-SCDMA is cut off, so the kind is 0x10 and not 0x11.
    write("/proc/UsbModem", std::string(241, ' ') + "Qelmar TD-SCDMA\n");
    EXPECT_EQ(ats_get_card_kind(), 0x10);
}

TEST_F(CardRoot, NoListIsNoCard)
{
    EXPECT_EQ(ats_get_card_kind(), 0);
}

TEST_F(CardRoot, NoPortMapNoPort)
{
    write("/proc/UsbModem", "Vendor:ZTE\n");
    EXPECT_EQ(ats_open_card_port(), -1);
    EXPECT_EQ(g_card_fd, -1);
}

TEST_F(CardRoot, MissingDeviceNoPort)
{
    // The map is good here, but no such device exists under /dev.
    write("/proc/proc_user_umts", "pcui:ttyUSB2\n");
    EXPECT_EQ(ats_open_card_port(), -1);
    EXPECT_EQ(g_card_fd, -1);
}

TEST_F(CardRoot, OpensTheMappedPortRaw)
{
    if (!make_port())
        GTEST_SKIP() << "no pseudo-terminal here";
    write("/proc/proc_user_umts", "modem:ttyUSB0\npcui:ttyUSB2\n");
    write("/proc/UsbModem", "Product:X\nVendor:Bandluxe\n");
    // Differs from the vendor in the list, so the value checked later can come only from the list.
    g_card_vendor = ATS_VENDOR_ZTE;
    ASSERT_EQ(ats_open_card_port(), 0);
    ASSERT_GE(g_card_fd, 0);
    EXPECT_EQ(g_card_vendor, ATS_VENDOR_BANDLUXE);
    // Keeps the port from being inherited by programs the process executes.
    EXPECT_NE(fcntl(g_card_fd, F_GETFD) & FD_CLOEXEC, 0);

    termios tio;
    ASSERT_EQ(tcgetattr(g_card_fd, &tio), 0);
    // With line mode on, input would wait for a line end; with echo on, the card would get its own
    // answers back.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ECHOE | ECHONL), 0u);
    EXPECT_EQ(tio.c_iflag & (INLCR | IGNCR | ICRNL | IXON | IXANY | IXOFF), 0u);
    EXPECT_EQ(tio.c_oflag, 0u);

    // A CR from the card arrives as a CR, not as a line feed.
    ASSERT_EQ(::write(master, "OK\r\n", 4), 4);
    // Zeroed and larger than the answer, so the four bytes read are followed by a terminator.
    char buf[8] = {};
    ASSERT_EQ(read(g_card_fd, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "OK\r\n");
}

TEST_F(CardRoot, VendorBecomesOtherWithoutList)
{
    if (!make_port())
        GTEST_SKIP() << "no pseudo-terminal here";
    write("/proc/proc_user_umts", "pcui:ttyUSB2\n");
    // A missing list resets the vendor to other, while a list without a vendor line, as in the
    // next test, keeps it.
    g_card_vendor = ATS_VENDOR_BANDLUXE;
    ASSERT_EQ(ats_open_card_port(), 0);
    EXPECT_EQ(g_card_vendor, ATS_VENDOR_OTHER);
}

TEST_F(CardRoot, VendorStaysWithoutVendorLine)
{
    if (!make_port())
        GTEST_SKIP() << "no pseudo-terminal here";
    write("/proc/proc_user_umts", "pcui:ttyUSB2\n");
    write("/proc/UsbModem", "Product:X\n");
    g_card_vendor = ATS_VENDOR_ZTE;
    ASSERT_EQ(ats_open_card_port(), 0);
    EXPECT_EQ(g_card_vendor, ATS_VENDOR_ZTE);
}

// A card list that opens but cannot be read (here a directory: EISDIR) gives
// no kind, and no vendor line, so the vendor code stays.
TEST_F(CardRoot, UnreadableListKeepsVendorGivesNoKind)
{
    if (!make_port())
        GTEST_SKIP() << "no pseudo-terminal here";
    write("/proc/proc_user_umts", "pcui:ttyUSB2\n");
    ASSERT_EQ(mkdir((root + "/proc/UsbModem").c_str(), 0755), 0);
    g_card_vendor = ATS_VENDOR_ZTE;
    ASSERT_EQ(ats_open_card_port(), 0);
    EXPECT_EQ(g_card_vendor, ATS_VENDOR_ZTE);
    EXPECT_EQ(ats_get_card_kind(), 0);
}

const char probe_map[] = "modem:ttyUSB0\nvoice:ttyUSB1\npcui:ttyUSB2\n";

TEST_F(CardRoot, PortMapWritten)
{
    // The old text has 45 bytes and the new map 41, so a file that was not truncated would still
    // end in "old".
    write("/proc/proc_user_umts", "pcui:ttyUSB9\nmodem:ttyUSB8\nvoice:ttyUSB7\nold\n");
    ASSERT_TRUE(tessard::write_port_map(probe_map));
    std::ifstream in(root + "/proc/proc_user_umts");
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, probe_map);
}

TEST_F(CardRoot, PortMapThatCannotBeOpenedFails)
{
    ASSERT_EQ(mkdir((root + "/proc/proc_user_umts").c_str(), 0755), 0);
    EXPECT_FALSE(tessard::write_port_map(probe_map));
    // Frees the name for the link made next.
    ASSERT_EQ(rmdir((root + "/proc/proc_user_umts").c_str()), 0);
    // A link is not followed to another file.
    ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (root + "/proc/proc_user_umts").c_str()), 0);
    EXPECT_FALSE(tessard::write_port_map(probe_map));
    EXPECT_NE(access((root + "/elsewhere").c_str(), F_OK), 0);
}

// A map cut short by a failed write is no success (here the file-size limit
// stops it after 8 bytes).
TEST_F(CardRoot, PortMapCutShortFails)
{
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ would end the process; when it is ignored, the write over the
    // limit fails with an error instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers only the soft limit. With the hard limit kept, the old value can be set again without
    // special rights.
    rlimit small{8, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is held back and checked only after the limit and the handler are restored, so
    // that output of the test itself is not subject to the 8 bytes.
    bool written = tessard::write_port_map(probe_map);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
}

}  // namespace
