// The collector: card output sorted into a command's response, final results
// and reports, arriving in chunks of any size.
//
// Input: the match text (LF), a byte of chunk size (1 to 256), then the
// card's bytes.  Reports go to a handler that only counts them.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessard/core/at_stream.h"
#include "tessard/core/at_transport.h"
#include "fuzz_support.h"

namespace {

int reports = 0;

int count_report(const char *line, int32_t, int32_t *status)
{
    if (!line)
        abort();
    (void)strlen(line);
    ++reports;
    *status = 1;
    return 0;
}

void check_record(const ats_cmd_msg &msg)
{
    if (!memchr(msg.rsp.text, '\0', sizeof msg.rsp.text) ||
        !memchr(msg.rsp.match, '\0', sizeof msg.rsp.match))
        abort();
    if (msg.rsp.status < ATS_RSP_DEVICE_GONE || msg.rsp.status > ATS_RSP_TOO_MANY_PARAMS)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    const std::string match(fuzz::take_line(rest).substr(0, 200));
    const size_t chunk = 1 + fuzz::take_byte(rest);
    if (match.find('\0') != std::string::npos)
        return -1;

    ats_transport_reset();
    ats_set_report_handler(count_report);
    reports = 0;
    ats_cmd_msg msg;
    // One command's record, afresh as the transport makes each.
    auto next_command = [&] {
        ats_cmd_msg_init(msg, "AT", match.c_str(), 3);
        ats_copy_match(msg);
        std::memset(msg.rsp.text, 0, sizeof msg.rsp.text);
        msg.rsp.status = ATS_RSP_TIMEOUT;
    };
    // Sorts the ring's lines; a final result ends the command, and the lines
    // after it wait for the next one.  True when a command ended.
    auto collect = [&] {
        const bool ended = ats_collect_lines(&msg) == 0;
        check_record(msg);
        if (ended)
            next_command();
        return ended;
    };
    next_command();
    while (!rest.empty()) {
        // A ring too full to read into is emptied by the commands that
        // follow; each call takes at least one line (a data line with no
        // room left in the response is dropped), so it never stays full.
        for (int n = 0; !ats_stream_make_room(g_st_tty_report_stream); ++n) {
            if (n > 4096)
                abort();
            (void)collect();
        }
        const std::string_view piece = rest.substr(0, chunk);
        rest.remove_prefix(piece.size());
        (void)ats_stream_append(g_st_tty_report_stream, piece.data(), piece.size());
        (void)collect();
    }
    (void)ats_sort_waiting_lines();
    ats_set_report_handler(nullptr);
    ats_transport_reset();
    return 0;
}
