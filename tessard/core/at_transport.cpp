// The AT transport: command writes, the collector loop, response files and the report drain.
#include "tessard/core/at_transport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/contains.h"
#include "common/fd_io.h"
#include "common/gateway_root.h"
#include "common/unique_fd.h"
#include "tessard/core/at_stream.h"
#include "tessard/core/at_tables.h"
#include "tessard/core/daemon_limits.h"
#include "tessard/core/daemon_log.h"
#include "tessard/core/daemon_state.h"

volatile int g_wait_ticks = 0;

namespace {

// Reader states of the collector loop.
enum reader_state { READ_NEXT = 0, DATA_WAITING = 1, RESPONSE_COMPLETE = 2 };

int g_reader_state = DATA_WAITING;
ats_line_cutter g_tty_cutter;
// Set when a written command ended by its time-out: the next command waits
// for the card to be quiet first.
bool g_answer_may_follow = false;
ats_report_handler g_report_handler = ats_drop_report;
int g_report_seq = 0;

// The lines written for the command being collected (two for a two-part
// send): a response line equal to one of them is the card's echo.
constexpr int WRITTEN_MAX = 2;
char g_written[WRITTEN_MAX][ATS_CMD_SEND_MAX + 1];
int g_written_count = 0;

// A data line of the file-mode command being collected could not go into its
// response file: the command's answer is incomplete, so the command fails at
// its final result (see sort_line).
bool g_rsp_lost = false;

constexpr const char *DRAIN_MATCH = "REP_CMD";
constexpr const char *RSP_FILE_DIR = "/tmp/atrsp";

// Copies at most `cap` - 1 characters of `src` and terminates.
void copy_text(char *dst, std::size_t cap, const char *src)
{
    const std::size_t n = strnlen(src, cap - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Appends to the response text, keeping it within ATS_RSP_TEXT_MAX characters.
void append_text(ats_rsp_body &rsp, const char *line)
{
    const std::size_t have = strnlen(rsp.text, ATS_RSP_TEXT_MAX);
    const std::size_t room = ATS_RSP_TEXT_MAX - have;
    const std::size_t n = strnlen(line, room);
    std::memcpy(rsp.text + have, line, n);
    rsp.text[have + n] = '\0';
}

// Writes to the card's port.  A card that stops reading fills the port's
// buffer and blocks the write; the one-second tick interrupts it, and after
// `timeout` ticks the write gives up with a time-out.
bool write_card(int fd, const char *data, std::size_t len, int32_t timeout, int &err)
{
    g_wait_ticks = 0;
    while (len > 0) {
        const ssize_t n = write(fd, data, len);
        if (n < 0 && errno != EINTR) {
            err = errno;
            return false;
        }
        if (n > 0) {
            data += n;
            len -= static_cast<std::size_t>(n);
        }
        if (len > 0 && timeout < g_wait_ticks) {
            err = ATS_ERR_TIMEOUT;
            return false;
        }
    }
    return true;
}

// The name part of a response file is the match text without its first
// character; it must stay a plain name inside the response directory.
bool rsp_file_name_ok(const char *match)
{
    if (match[0] == '\0')
        match = DRAIN_MATCH;
    const char *name = match + 1;
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// The response directory, made (0755) when it is missing.  Only a real
// directory owned by the daemon's own user (root on the gateway) is used:
// anyone may create /tmp/atrsp first, as a directory of their own or as a
// link to where they want root to write.  Returns its descriptor (none on
// failure).
gw::unique_fd open_rsp_dir()
{
    const std::string dir = gw::root_path(RSP_FILE_DIR);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return gw::unique_fd();
    gw::unique_fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.valid() && (fstat(fd.get(), &st) != 0 || st.st_uid != geteuid()))
        fd.reset();
    return fd;
}

// File mode needs a safe file name and a safe directory.
bool rsp_file_ok(const char *match)
{
    return rsp_file_name_ok(match) && open_rsp_dir().valid();
}

// Where the data lines of a record go must be there before its command is
// written: the response text (file mode 0), or a response file with a safe
// name in a safe directory (file mode 1).  Lines of any other file mode have
// no place: such a command would wait out its time-out with its answer left
// in the ring for the next command.
bool rsp_place_ok(int32_t file_mode, const char *match)
{
    return file_mode == 0 || (file_mode == 1 && rsp_file_ok(match));
}

void refuse(ats_cmd_msg &msg)
{
    std::memset(&msg.rsp, 0, sizeof msg.rsp);
    msg.rsp.status = ATS_RSP_NOT_SUPPORTED;
    msg.rsp.trailer = 0;
}

void write_failed(ats_cmd_msg &msg, int err)
{
    std::memset(&msg.rsp, 0, sizeof msg.rsp);
    msg.rsp.status = err == ENODEV            ? ATS_RSP_DEVICE_GONE
                     : err == ATS_ERR_TIMEOUT ? ATS_RSP_TIMEOUT
                                              : ATS_RSP_NOT_SUPPORTED;
    msg.rsp.trailer = 0;
}

// Fills the match-text copy from the request's match text (the two fields do
// not overlap: offsets 36 and 544).
void set_match_copy(ats_cmd_msg &msg, const char *match)
{
    char tmp[ATS_MATCH_SIZE];
    copy_text(tmp, sizeof tmp, match);
    std::memcpy(msg.rsp.match, tmp, sizeof tmp);
}

// Where one data line of the response goes: 0, or -1 when it has no place.
int store_data_line(ats_cmd_msg &msg, int fd, const char *line)
{
    if (msg.file_mode == 0) {
        append_text(msg.rsp, line);
        return 0;
    }
    if (msg.file_mode != 1 || fd < 0)
        return -1;
    if (!gw::write_all(fd, line) || !gw::write_all(fd, "\r\n"))
        return -1;
    return 0;
}

bool is_echo(const char *line)
{
    for (int i = 0; i < g_written_count; ++i) {
        if (std::strcmp(line, g_written[i]) == 0)
            return true;
    }
    return false;
}

// A written command that ended by its time-out, while its answer may still
// come.  Its echo, or a line with its match text (one the current command
// does not share), marks that answer when it comes during a later command:
// from there up to its final result the lines are the old command's.
struct late_answer {
    bool expected = false;
    bool arriving = false;
    char written[WRITTEN_MAX][ATS_CMD_SEND_MAX + 1] = {};
    int written_count = 0;
    char match[ATS_MATCH_SIZE] = {};
};
late_answer g_late;

void expect_late_answer(const char *match)
{
    g_late.expected = true;
    g_late.arriving = false;
    std::memcpy(g_late.written, g_written, sizeof g_late.written);
    g_late.written_count = g_written_count;
    copy_text(g_late.match, sizeof g_late.match, match);
}

bool starts_late_answer(const char *line, const char *match)
{
    for (int i = 0; i < g_late.written_count; ++i) {
        if (std::strcmp(line, g_late.written[i]) == 0)
            return true;
    }
    return g_late.match[0] != '\0' && std::strcmp(g_late.match, match) != 0 &&
           gw::contains(line, g_late.match) && !gw::contains(line, match);
}

} // namespace

int32_t ats_wait_limit(int32_t timeout)
{
    if (timeout == 0)
        return ATS_DEFAULT_TIMEOUT;
    return timeout > ATS_TIMEOUT_CAP ? ATS_TIMEOUT_CAP : timeout;
}

void ats_copy_match(ats_cmd_msg &msg)
{
    set_match_copy(msg, msg.req.match);
}

int ats_drop_report(const char *, int32_t, int32_t *)
{
    return 0;
}

void ats_set_report_handler(ats_report_handler handler)
{
    g_report_handler = handler != nullptr ? handler : ats_drop_report;
}

int get_ats_report_seq(void)
{
    g_report_seq = g_report_seq < 256 ? g_report_seq + 1 : 0;
    return g_report_seq;
}

void ats_cmd_msg_init(ats_cmd_msg &msg, const char *cmd, const char *match, int32_t timeout)
{
    std::memset(&msg, 0, sizeof msg);
    msg.mtype = ATS_MSG_CLIENT;
    msg.req_type = ATS_REQ_SEND;
    msg.seq = get_ats_report_seq();
    msg.timeout = timeout;
    copy_text(msg.req.cmd, sizeof msg.req.cmd, cmd != nullptr ? cmd : "");
    copy_text(msg.req.match, sizeof msg.req.match, match != nullptr ? match : "");
}

void ats_transport_reset()
{
    ats_stream_clear(g_st_tty_report_stream);
    ats_cutter_reset(g_tty_cutter);
    g_rsp_lost = false;
    g_answer_may_follow = false;
    g_late.expected = false;
    g_late.arriving = false;
}

int ats_write_cmd(const char *text, int32_t timeout, int *err)
{
    if (text == nullptr) {
        *err = EINVAL;
        return -1;
    }
    char line[ATS_CMD_SEND_MAX + 1];
    const std::size_t n = strnlen(text, ATS_CMD_SEND_MAX);
    std::memcpy(line, text, n);
    line[n] = '\r';
    if (g_card_fd < 0) {
        *err = ENODEV;
        return -1;
    }
    if (g_written_count < WRITTEN_MAX) {
        std::memcpy(g_written[g_written_count], line, n);
        g_written[g_written_count][n] = '\0';
        ++g_written_count;
    }
    int werr = 0;
    if (!write_card(g_card_fd, line, n + 1, ats_wait_limit(timeout), werr)) {
        *err = werr;
        return -1;
    }
    return 0;
}

int at_send_normal_cmd_msg(ats_cmd_msg *msg, int *err)
{
    if (msg == nullptr || err == nullptr)
        return -1;
    msg->req.cmd[ATS_CMD_TEXT_SIZE - 1] = '\0';
    msg->req.match[ATS_MATCH_SIZE - 1] = '\0';
    if (gw::contains(msg->req.cmd, "+CMGL") || !rsp_place_ok(msg->file_mode, msg->req.match)) {
        refuse(*msg);
        return -1;
    }
    msg->timeout = ats_wait_limit(msg->timeout);
    ats_begin_command();
    if (ats_write_cmd(msg->req.cmd, msg->timeout, err) != 0) {
        write_failed(*msg, *err);
        return -1;
    }
    ats_copy_match(*msg);
    *err = 0;
    ats_wait_response(msg, err);
    return msg->rsp.status == ATS_RSP_OK ? 0 : -1;
}

int ats_common_set_at_cmd(const char *cmd, const char *match, ats_rsp_body *rsp)
{
    if (cmd == nullptr || rsp == nullptr)
        return -1;
    ats_cmd_msg msg;
    ats_cmd_msg_init(msg, cmd, match, 3);
    int err = 0;
    if (at_send_normal_cmd_msg(&msg, &err) != 0)
        return -1;
    std::memcpy(rsp, &msg.rsp, sizeof *rsp);
    return 0;
}

int ats_send_two_part(ats_cmd_msg *msg, int *err)
{
    if (msg == nullptr || err == nullptr)
        return -1;
    // The response view overlays the command text, so both parts are cut
    // from the original before the copy's view is cleared.
    char first[ATS_CMD_TEXT_SIZE];
    char second[ATS_CMD_TEXT_SIZE];
    copy_text(first, sizeof first, msg->req.cmd);
    char *cr = std::strchr(first, '\r');
    msg->req.match[ATS_MATCH_SIZE - 1] = '\0';
    // Refused before anything reaches the card: an answer left uncollected
    // would be sorted into the next command's response.
    if (cr == nullptr || !rsp_place_ok(msg->file_mode, msg->req.match)) {
        refuse(*msg);
        return -1;
    }
    *cr = '\0';
    copy_text(second, sizeof second, cr + 1);

    ats_cmd_msg copy = *msg;
    std::memset(&copy.rsp, 0, sizeof copy.rsp);
    set_match_copy(copy, msg->req.match);
    copy.timeout = ats_wait_limit(copy.timeout);
    ats_begin_command();
    if (ats_write_cmd(first, copy.timeout, err) != 0 ||
        ats_write_cmd(second, copy.timeout, err) != 0) {
        write_failed(copy, *err);
        *msg = copy;
        return -1;
    }
    const int rc = ats_wait_response(&copy, err);
    *msg = copy;
    return rc == 0 && msg->rsp.status == ATS_RSP_OK ? 0 : -1;
}

int ats_fill_stream()
{
    ats_report_stream &ring = g_st_tty_report_stream;
    if (!ats_stream_make_room(ring)) {
        // The ring is full of lines nobody could take; give the next tick or
        // signal a chance instead of spinning.
        const timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        return 0;
    }
    if (g_card_fd < 0)
        return ENODEV;
    // The card is at work on what was written to it: the time until its
    // answer is the time for the log lines held meanwhile.
    ats_log_write_held();
    char chunk[ATS_CHUNK_MAX];
    const ssize_t n = read(g_card_fd, chunk, sizeof chunk);
    if (n < 0) {
        // EIO is how a serial port reports the hang-up of an unplugged card.
        return errno == ENODEV || errno == EIO ? ENODEV : -1;
    }
    if (n == 0)
        return ENODEV;
    ats_stream_append(ring, chunk, static_cast<std::size_t>(n));
    return 0;
}

namespace {

// Where a line went: on to the next one, the command's end, or nowhere.
enum class line_end { next, final_result, no_place };

// The response file of a file-mode record: the directory, the file in it,
// its name and the full path the response text gives.
struct rsp_file {
    gw::unique_fd dir;
    gw::unique_fd fd;
    const char *name = "";
    char path[512] = "";
};

// A data line of the record: into the response text or the response file.
// A file-mode line that the file did not take is lost (noted once in the
// log), and sorting goes on, so the command still ends at its own final
// result and leaves nothing for the next one.
void note_rsp_lost(const ats_cmd_msg &msg)
{
    if (!g_rsp_lost)
        ATS_LOG(1, "cannot write the response file %s/%s\n", RSP_FILE_DIR, msg.rsp.match + 1);
    g_rsp_lost = true;
}

line_end take_data_line(ats_cmd_msg &msg, const rsp_file &file, const char *line)
{
    if (store_data_line(msg, file.fd.get(), line) == 0)
        return line_end::next;
    if (msg.file_mode != 1)
        return line_end::no_place;
    note_rsp_lost(msg);
    return line_end::next;
}

// Sorts one complete line into the record (and its response file in file
// mode).
line_end sort_line(ats_cmd_msg &msg, const rsp_file &file, char *line)
{
    const int fd = file.fd.get();
    ats_rsp_body &rsp = msg.rsp;
    const bool drain = msg.req_type == ATS_REQ_COLLECT;
    if (is_echo(line))
        return line_end::next;
    if (g_late.expected && !g_late.arriving && !drain && starts_late_answer(line, rsp.match))
        g_late.arriving = true;
    if (g_late.arriving) {
        // The rest of the late answer: reports are dispatched as always, its
        // final result ends it, the command being collected waits on.
        int32_t code = 0;
        int32_t id = ATS_REP_NONE;
        if (ats_match_final_result(line, &code)) {
            g_late.expected = false;
            g_late.arriving = false;
        } else if (ats_match_report(line, &id) && id != ATS_REP_NONE) {
            int32_t scratch = 0;
            (void)g_report_handler(line, id, &scratch);
        }
        return line_end::next;
    }
    if (gw::contains(line, "+CMGR") || gw::contains(line, "+CMGL"))
        std::strcat(line, "\r\n");
    if (gw::contains(line, rsp.match))
        return take_data_line(msg, file, line);
    int32_t code = 0;
    if (ats_match_final_result(line, &code)) {
        // A final result outside a command's own answer, or the command's
        // own: the old one is no longer waited for.
        g_late.expected = false;
        if (msg.file_mode == 1) {
            // An answer that did not all reach its file is no success: the
            // requester gets a failed command, not the path of a file that
            // is missing or short.
            if (fd < 0)
                note_rsp_lost(msg);
            if (code == ATS_RSP_OK && g_rsp_lost)
                code = ATS_RSP_ERROR;
            g_rsp_lost = false;
        }
        rsp.status = code;
        if (fd >= 0) {
            if (code == ATS_RSP_OK)
                copy_text(rsp.text, sizeof rsp.text, file.path);
            else
                (void)unlinkat(file.dir.get(), file.name, 0);
        }
        if (code == ATS_RSP_CME_ERROR || code == ATS_RSP_CMS_ERROR)
            append_text(rsp, line);
        return line_end::final_result;
    }
    int32_t id = ATS_REP_NONE;
    if (ats_match_report(line, &id)) {
        if (id != ATS_REP_NONE) {
            int32_t scratch = 0;
            (void)g_report_handler(line, id, &scratch);
        }
        return line_end::next;
    }
    return take_data_line(msg, file, line);
}

void drain_record(ats_cmd_msg &msg)
{
    ats_cmd_msg_init(msg, DRAIN_MATCH, DRAIN_MATCH, 1);
    msg.req_type = ATS_REQ_COLLECT;
    msg.query_index = -1;
    set_match_copy(msg, DRAIN_MATCH);
}

} // namespace

// The collector sorts every complete line in one fixed order (sort_line):
//
//  1. The echo of a line just written for this command is dropped: a card
//     with its echo still on repeats the command, and "AT+CMGS=..." holds
//     text that later steps would take for data or a report.
//  2. A "+CMGR"/"+CMGL" line gets "\r\n", so the message text that follows
//     it stays apart from it in the response.
//  3. Match text: a line holding the command's match text is its data, even
//     when it also reads like a final result (an operator or message text
//     starting "OK" or "ERROR") or starts like a report ("+CSQ: 20,99" starts
//     with '+').  That is why it comes before 4 and 5.
//  4. Final result: "OK", "+CME ERROR", ... ends the command with its status.
//     It comes before the reports because "+CME ERROR" and "+CMS ERROR" start
//     with '+' and would otherwise be taken for reports.
//  5. Report: a line starting with '^' or '+', or holding "RING", "CONNECT"
//     or the prompt '>', goes to the report handler (with its id) or is
//     dropped; it never becomes part of the answer, because the card sends
//     reports whenever it likes, also between a command and its result.
//  6. Data: anything else ("Model: E1750" of ATI, a bare IMEI) is the
//     command's answer.
int ats_collect_lines(ats_cmd_msg *msg)
{
    rsp_file file;
    if (msg->file_mode == 1) {
        // The file is made inside the directory that was checked, whatever
        // happens to the path meanwhile.
        // A file that cannot be opened (a directory or a link of that
        // name, no room) leaves file.fd empty: the lines are still sorted,
        // and the command fails at its final result.
        file.name = msg->rsp.match + 1;
        file.dir = open_rsp_dir();
        if (file.dir.valid())
            file.fd.reset(openat(file.dir.get(), file.name,
                                 O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.fd.valid())
            std::snprintf(file.path, sizeof file.path, "%s/%s",
                          gw::root_path(RSP_FILE_DIR).c_str(), file.name);
    }

    char line[ATS_LINE_MAX + 3];
    int result = -1;
    while (ats_cut_line(g_st_tty_report_stream, g_tty_cutter, line) >= 0) {
        const line_end end = sort_line(*msg, file, line);
        if (end == line_end::next)
            continue;
        if (end == line_end::final_result)
            result = 0;
        break;
    }
    return result;
}

namespace {

// Reads at most this many chunks that the port already holds before a
// command (32 KiB): a card that never stops sending cannot hold it back.
constexpr int HELD_READS_MAX = 64;

// True when the card's port has input within `wait_ms` (0: already), so a
// read would not wait.  A signal ends the wait early.
bool port_has_input(int wait_ms = 0)
{
    pollfd p = {g_card_fd, POLLIN, 0};
    return g_card_fd >= 0 && poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN) != 0;
}

long now_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// After a time-out: sorts what the card sends as its own output until it
// has been quiet for a while (reports are dispatched, a late answer
// dropped).  Without this the late answer ends the next command, whose own
// answer then ends the one after it, and so on.
void settle_after_time_out()
{
    g_answer_may_follow = false;
    const long start = now_ms();
    long last_input = start;
    for (;;) {
        (void)ats_sort_waiting_lines();
        const long now = now_ms();
        const long quiet_left = last_input + ATS_SETTLE_QUIET_MS - now;
        if (quiet_left <= 0 || now - start >= ATS_SETTLE_MAX_MS)
            return;
        if (!port_has_input(static_cast<int>(quiet_left)))
            continue; // quiet so far, or a tick: the time left is looked at again
        if (ats_fill_stream() != 0)
            return;
        last_input = now_ms();
    }
}

// Sorts what has come already, without waiting: the ring, then what the
// port holds.  0 when that completed the response, ENODEV when the card has
// gone, else -1.
int take_what_came(ats_cmd_msg &msg)
{
    for (int i = 0;; ++i) {
        if (!ats_stream_empty(g_st_tty_report_stream)) {
            if (ats_collect_lines(&msg) == 0)
                return 0;
            if (!ats_stream_empty(g_st_tty_report_stream))
                return -1; // a line with no place to go
        }
        if (i == HELD_READS_MAX || !port_has_input())
            return -1;
        const int rc = ats_fill_stream();
        if (rc != 0)
            return rc == ENODEV ? ENODEV : -1;
    }
}

} // namespace

void ats_begin_command()
{
    g_written_count = 0;
    if (g_answer_may_follow)
        settle_after_time_out();
    if (g_tty_cutter.len == 0)
        return;
    // A partial line waits from before this command: what the ring holds and
    // what the port has received meanwhile still belong to it (the idle loop
    // serves a request before it reads on), and then it ends as a line of
    // its own, so the card's answer starts on a fresh line.
    (void)ats_sort_waiting_lines();
    for (int i = 0; i < HELD_READS_MAX && g_tty_cutter.len > 0 && port_has_input(); ++i) {
        if (ats_fill_stream() != 0)
            break;
        (void)ats_sort_waiting_lines();
    }
    char line[ATS_LINE_MAX + 3];
    if (ats_cut_held(g_tty_cutter, line) > 0) {
        ats_cmd_msg msg;
        drain_record(msg);
        (void)sort_line(msg, rsp_file{}, line);
    }
}

int ats_wait_response(ats_cmd_msg *msg, int *err)
{
    if (msg == nullptr || err == nullptr)
        return -1;
    ats_rsp_body &rsp = msg->rsp;
    rsp.match[ATS_MATCH_SIZE - 1] = '\0';
    if (!rsp_place_ok(msg->file_mode, rsp.match)) {
        refuse(*msg);
        return -1;
    }
    // A command sent by a report handler while this one is collected keeps
    // its own account of lost lines.
    const bool outer_rsp_lost = g_rsp_lost;
    g_rsp_lost = false;
    struct restore {
        bool saved;
        ~restore() { g_rsp_lost = saved; }
    } const restore_lost{outer_rsp_lost};
    g_wait_ticks = 0;
    msg->timeout = ats_wait_limit(msg->timeout);
    if (rsp.match[0] == '\0')
        copy_text(rsp.match, sizeof rsp.match, DRAIN_MATCH);
    std::memset(rsp.text, 0, sizeof rsp.text);

    const bool drain_once = msg->req_type == ATS_REQ_COLLECT;
    if (drain_once)
        g_reader_state = READ_NEXT;
    for (;;) {
        // A complete response wins over a tick that came in meanwhile.
        if (g_reader_state == RESPONSE_COMPLETE) {
            g_reader_state = DATA_WAITING;
            return 0;
        }
        if (msg->timeout < g_wait_ticks) {
            // The ticks also count time the daemon spent on its own work
            // (a report's state file, a shell slow to start on a busy
            // gateway): an answer that is already here is still taken.
            const int rc = take_what_came(*msg);
            if (rc == 0) {
                g_reader_state = DATA_WAITING;
                return 0;
            }
            if (rc == ENODEV) {
                rsp.status = ATS_RSP_DEVICE_GONE;
                *err = ENODEV;
                return -1;
            }
            rsp.status = ATS_RSP_TIMEOUT;
            *err = ATS_ERR_TIMEOUT;
            if (!drain_once) {
                g_answer_may_follow = true;
                expect_late_answer(rsp.match);
            }
            return -1;
        }
        switch (static_cast<reader_state>(g_reader_state)) {
        case RESPONSE_COMPLETE:
            break;
        case DATA_WAITING:
            if (!ats_stream_empty(g_st_tty_report_stream) && ats_collect_lines(msg) == 0)
                g_reader_state = RESPONSE_COMPLETE;
            else
                g_reader_state = drain_once ? RESPONSE_COMPLETE : READ_NEXT;
            break;
        case READ_NEXT: {
            const int rc = ats_fill_stream();
            if (rc == ENODEV) {
                rsp.status = ATS_RSP_DEVICE_GONE;
                *err = ENODEV;
                return -1;
            }
            if (rc == -1)
                g_reader_state = drain_once ? RESPONSE_COMPLETE : READ_NEXT;
            else
                g_reader_state = DATA_WAITING;
            break;
        }
        }
    }
}

int ats_report_drain(int *err)
{
    ats_cmd_msg msg;
    drain_record(msg);
    return ats_wait_response(&msg, err);
}

int ats_sort_waiting_lines()
{
    if (g_st_tty_report_stream.rd == nullptr || ats_stream_empty(g_st_tty_report_stream))
        return 0;
    ats_cmd_msg msg;
    drain_record(msg);
    // Every line has a place in a drain record, so this empties the ring
    // (a final result among the lines only ends one pass).
    while (!ats_stream_empty(g_st_tty_report_stream) && ats_collect_lines(&msg) == 0)
        std::memset(msg.rsp.text, 0, sizeof msg.rsp.text);
    return 0;
}
