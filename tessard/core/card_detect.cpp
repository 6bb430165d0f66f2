// Finding the data card: its AT port, its kind and vendor, and the port probe of an unknown card.
#include "tessard/core/card_detect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "common/contains.h"
#include "common/fd_io.h"
#include "common/gateway_root.h"
#include "common/unique_fd.h"
#include "tessard/core/at_records.h"
#include "tessard/core/at_stream.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/card_services.h"
#include "tessard/core/daemon_state.h"
#include "tessard/core/msg_service.h"
#include "tessard/core/signals.h"
#include "tessard/core/state_files.h"
#include "tessard/core/text_scan.h"
#include "tessard/platform/bhalapi.h"
#include "tessard/platform/vgputil.h"

namespace tessard {

int card_kind_from_list(std::string_view list)
{
    if (gw::contains(list, "Usb-Serial Port Num:0"))
        return 0;
    int kind = 0;
    if (gw::contains(list, "Qelmar"))
        kind |= ATS_KIND_QELMAR;
    if (gw::contains(list, "ZTE"))
        kind |= ATS_KIND_ZTE;
    if (gw::contains(list, "TD-SCDMA"))
        kind |= ATS_KIND_TDSCDMA;
    return kind;
}

int card_vendor_from_list(std::string_view list, int current)
{
    constexpr size_t piece_max = 63;
    while (!list.empty()) {
        size_t end = list.find('\n');
        size_t len = end == std::string_view::npos ? list.size() : end + 1;
        if (len > piece_max)
            len = piece_max;
        std::string_view piece = list.substr(0, len);
        list.remove_prefix(len);
        if (!gw::contains(piece, "Vendor"))
            continue;
        if (gw::contains(piece, "Bandluxe"))
            return ATS_VENDOR_BANDLUXE;
        if (gw::contains(piece, "ZTE"))
            return ATS_VENDOR_ZTE;
        return ATS_VENDOR_OTHER;
    }
    return current;
}

namespace {

// A function of the card and where its port number stands after the start
// of the function's name in the GETPORTMODE answer ("PCUI:2,MDM:0,DIAG:1").
struct PortFunction {
    const char *name;
    size_t digit_offset;
    const char *line;
};

constexpr PortFunction port_functions[] = {
    {"MDM", 4, "modem:ttyUSB"},
    {"DIAG", 5, "voice:ttyUSB"},
    {"PCUI", 5, "pcui:ttyUSB"},
};

}  // namespace

std::string port_map_from_answer(std::string_view answer)
{
    constexpr size_t map_max = 127;
    std::string map;
    for (const PortFunction &f : port_functions) {
        size_t at = answer.find(f.name);
        if (at == std::string_view::npos)
            continue;
        // The map names a device node: only a port number may go into it.
        size_t pos = at + f.digit_offset;
        if (pos >= answer.size() || answer[pos] < '0' || answer[pos] > '9')
            continue;
        std::string line = f.line;
        line += answer[pos];
        line += '\n';
        if (map.size() + line.size() > map_max)
            break;
        map += line;
    }
    return map;
}

}  // namespace tessard

namespace {

constexpr const char *usb_modem_path = "/proc/UsbModem";
constexpr const char *port_map_path = "/proc/proc_user_umts";
constexpr int search_attempts = 46;
constexpr int probe_ports = 4;
constexpr int probe_tick_limit = 31;
constexpr size_t probe_result_max = 127;
constexpr size_t expect_max = 31;

// The probe ring's own line state and accumulator.
ats_line_cutter g_probe_cutter;

int open_rw(const char *path)
{
    int fd;
    do {
        fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Raw mode: no line editing, echo or character translation, no flow
// control, no output processing.  Speed, control modes and control
// characters stay as the driver set them.
void set_raw_mode(int fd)
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return;
    tio.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL);
    tio.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ICRNL | IXON | IXANY | IXOFF);
    tio.c_oflag = 0;
    while (tcsetattr(fd, TCSAFLUSH, &tio) != 0 && errno == EINTR) {
    }
}

// Reads up to `cap` bytes of a small driver file, up to its end or to a
// read error: like a line reader, what came before the error counts.  False
// when it cannot be opened.
bool read_driver_file(const char *path, std::string &out, size_t cap)
{
    int fd;
    do {
        fd = open(gw::root_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const gw::unique_fd file(fd);
    if (!file.valid())
        return false;
    out.clear();
    (void)gw::read_all(file.get(), out, cap);
    return true;
}

// The card did not answer this attempt: publish its loss once.
void note_card_missing()
{
    if (g_card_up == 1) {
        g_card_up = 0;
        tessard::write_state_digit(tessard::umts_state_path, 2);
        tessard::write_state_digit(tessard::umts_state_txt_path, 2);
        VGP_UTIL_ExecCmdNoHang("killall dialo");
        ats_send_card_state_event(false);
        g_card_ready = -1;
    }
    if (umts_ready == 1) {
        umts_ready = 0;
        std::printf("\n SIM card down. ");
        std::fflush(stdout);
        BSP_SYS_WakeupMonitorTask();
    }
}

// One read of the probed port into the probe ring: 1 data added or read
// postponed, 0 the read failed and may be retried, -1 the port is gone.
int probe_fill(int fd)
{
    ats_report_stream &ring = g_usbTTYX_report_stream;
    if (!ats_stream_make_room(ring))
        return 1;
    char chunk[ATS_CHUNK_MAX];
    ssize_t n = read(fd, chunk, sizeof chunk);
    // EIO is how a serial port reports the hang-up of an unplugged card.
    if (n < 0)
        return errno == ENODEV || errno == EIO ? -1 : 0;
    if (n == 0)
        return -1;
    ats_stream_append(ring, chunk, static_cast<size_t>(n));
    return 1;
}

}  // namespace

int ats_open_card_port()
{
    char name[32] = {};
    if (VGP_Get3GUsbStickNode(1, name) == 0)
        return -1;
    std::string_view node = tessard::c_text(name, sizeof name);
    // The name comes from the driver's map: it must stay a node of /dev.
    if (node.empty() || node.find('/') != std::string_view::npos)
        return -1;
    std::string dev = "/dev/";
    dev += node.substr(0, 63);
    int fd = open_rw(gw::root_path(dev).c_str());
    if (fd < 0)
        return -1;
    g_card_fd = fd;
    // Bytes of an earlier port mean nothing to this one.
    ats_transport_reset();
    set_raw_mode(fd);

    std::string list;
    if (!read_driver_file(usb_modem_path, list, 4096))
        g_card_vendor = ATS_VENDOR_OTHER;
    else
        g_card_vendor = tessard::card_vendor_from_list(list, g_card_vendor);
    return 0;
}

int ats_get_card_kind()
{
    int fd;
    do {
        fd = open(gw::root_path(usb_modem_path).c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const gw::unique_fd file(fd);
    if (!file.valid())
        return 0;
    char buf[256];
    ssize_t n;
    do {
        n = read(file.get(), buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return 0;
    return tessard::card_kind_from_list(tessard::c_text(buf, static_cast<size_t>(n)));
}

int ats_wait_for_card()
{
    tessard::write_state_digit(tessard::umts_state_txt_path, 2);
    tessard::write_state_digit(tessard::umts_state_path, 2);
    bool open = false;
    for (int attempt = 0; attempt < search_attempts && !open; ++attempt) {
        ats_close_card_port();
        __msleep(1000);
        if (ats_open_card_port() == 0) {
            open = true;
            break;
        }
        // A card without a known port map never opens: a probe asked for
        // meanwhile ends the search so that the main loop runs it now.
        if (g_probe_requested)
            return -1;
        note_card_missing();
        __msleep(1000);
    }
    if (!open)
        return -1;

    // Kind and model belong to the card just found, not to an earlier one.
    g_uCardKind = ats_get_card_kind();
    gZteDataCardModel = 0;
    if (g_uCardKind & ATS_KIND_QELMAR)
        return ats_card().query_model() == 0 ? 0 : -1;
    if (g_uCardKind & ATS_KIND_ZTE) {
        gZteDataCardModel = ats_card().query_zte_model();
        if (gZteDataCardModel == 0)
            return -1;
        g_uCardKind |= ATS_KIND_MODEL;
    }
    return 0;
}

bool tessard::write_port_map(std::string_view map)
{
    int fd;
    do {
        fd = open(gw::root_path(port_map_path).c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    gw::unique_fd file(fd);
    if (!file.valid())
        return false;
    const bool written = gw::write_all(file.get(), map);
    return file.close() == 0 && written;
}

int ats_open_port_retry(const char *path, int *fd)
{
    for (int attempt = 0; attempt < 6; ++attempt) {
        int got = open_rw(path);
        __msleep(1000);
        if (got >= 0) {
            *fd = got;
            return 0;
        }
    }
    return -1;
}

int ats_probe_match(const char *expect, std::string *result)
{
    if (expect == nullptr)
        return -1;
    char lowered[expect_max + 1] = {};
    for (size_t i = 0; i < expect_max && expect[i] != '\0'; ++i)
        lowered[i] = static_cast<char>(
            expect[i] >= 'A' && expect[i] <= 'Z' ? expect[i] - 'A' + 'a' : expect[i]);
    char line[ATS_LINE_MAX + 1];
    while (ats_cut_line(g_usbTTYX_report_stream, g_probe_cutter, line) >= 0) {
        std::string_view text(line);
        if (result != nullptr) {
            std::string piece(text);
            if (gw::contains(text, "+CMGR") || gw::contains(text, "+CMGL"))
                piece += "\r\n";
            size_t room = probe_result_max - result->size();
            result->append(piece, 0, piece.size() < room ? piece.size() : room);
        }
        if (gw::contains(text, expect) || gw::contains(text, lowered))
            return 0;
    }
    return -1;
}

int ats_probe_send(int fd, const char *command, const char *expect, std::string *result)
{
    if (fd < 0 || command == nullptr || *command == '\0')
        return -1;
    g_wait_ticks = 0;
    if (!gw::write_all(fd, command))
        return -1;
    if (expect == nullptr)
        return 0;
    for (;;) {
        if (g_wait_ticks >= probe_tick_limit)
            return -1;
        int got = probe_fill(fd);
        if (got < 0)
            return -1;
        if (got == 0)
            continue;
        if (ats_stream_empty(g_usbTTYX_report_stream))
            return -1;
        if (ats_probe_match(expect, result) == 0)
            return 0;
    }
}

int ats_probe_ports()
{
    std::printf("\nfile:%s,tessard receive the siguser signal\n", __FILE_NAME__);
    std::fflush(stdout);
    if (g_probe_enabled == 0)
        return 0;

    using tessard::ProbeStep;
    auto row = [](ProbeStep step) { return ats_port_probe_table[static_cast<int>(step)]; };
    std::string result;
    bool answered = false;
    for (int n = 0; n < probe_ports && !answered; ++n) {
        char dev[32];
        std::snprintf(dev, sizeof dev, "/dev/ttyUSB%d", n);
        int fd = -1;
        if (ats_open_port_retry(gw::root_path(dev).c_str(), &fd) != 0)
            continue;
        const gw::unique_fd port(fd);
        ats_stream_clear(g_usbTTYX_report_stream);
        ats_cutter_reset(g_probe_cutter);
        set_raw_mode(fd);
        result.clear();
        auto send = [&](ProbeStep step, std::string *into) {
            return ats_probe_send(fd, row(step).command, row(step).expect, into) == 0;
        };
        answered = send(ProbeStep::echo_off, nullptr) && send(ProbeStep::attention, nullptr) &&
                   (send(ProbeStep::port_mode, &result) ||
                    send(ProbeStep::port_mode_query, &result));
    }
    if (!answered) {
        g_probe_enabled = 0;
        return ATS_PROBE_RESTART;
    }

    std::printf("\nfile:%s,get report result is %s\n", __FILE_NAME__, result.c_str());
    // A map the driver did not take is no success: the interrupted work goes
    // on, and a later probe may try again.
    if (!tessard::write_port_map(tessard::port_map_from_answer(result))) {
        std::fflush(stdout);
        return 0;
    }
    std::printf("\nfile:%s,parse the unknow datacard success\n", __FILE_NAME__);
    std::fflush(stdout);
    g_probe_enabled = 0;
    return ATS_PROBE_RESTART;
}
