// tessctl: the operator's view of tessard and the data card (status, one AT request, report queries, voice events).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "common/gateway_root.h"
#include "tools/tessctl/daemon_link.h"
#include "tools/tessctl/decode.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

constexpr const char *usage_text =
    "usage: tessctl COMMAND [ARGS]\n"
    "\n"
    "  status               the card, its service, signal and data flow\n"
    "  at COMMAND [MATCH]   send one AT command through tessard and print the\n"
    "                       reply's status and text (MATCH marks its data lines)\n"
    "  query KIND           a report query, 0 to 14: 0 new short messages (the\n"
    "                       list is emptied), 2 signal level, 3 storage full,\n"
    "                       5 service, 7 mode, 8 data flow, 9 status poll, 12 PPP\n"
    "  events               print voice events, one a line, until interrupted;\n"
    "                       the events read here do not reach the voice program\n"
    "  --help               this text\n"
    "\n"
    "Exit status: 0 success, 1 a failed request or tessard not reachable, 2 bad usage.\n"
    "GATEWAY_ROOT, when set, prefixes the gateway's paths (/var, /bin).\n";

// Returns exit_usage so that a handler can report and leave in one statement. A null problem skips
// the error line and prints only the usage text.
int usage(const char *problem)
{
    if (problem != nullptr)
        std::fprintf(stderr, "tessctl: %s\n", problem);
    std::fputs(usage_text, stderr);
    return exit_usage;
}

int fail(const std::string &error)
{
    std::fprintf(stderr, "tessctl: %s\n", error.c_str());
    return exit_failed;
}

// A file that can't be opened gives "", the same as an empty one, so callers show "unknown"
// instead of failing. The whole file is read before the cut to 4096 bytes.
std::string read_file(const char *documented)
{
    std::ifstream in(gw::root_path(documented), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().substr(0, 4096);
}

// Writes out only on success. A null-length parse (end == text) rejects "" and "abc", and the
// check on *end rejects "12x".
bool parse_int(const char *text, long lo, long hi, long &out)
{
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Ticks the daemon may wait for the card, and the margin for the daemon
// being busy (a poll, a slow command) before it takes the request.
constexpr int at_timeout_ticks = 5;
// Added to the card's own wait: an AT request gets 5 * 1000 + 15000 = 20000 ms, a report query
// just the 15000.
constexpr int busy_margin_ms = 15000;

// req carries both directions: it is cleared and filled as the request, and after a true return
// the caller reads the answer from req.rsp. On false, error holds the text to print.
bool query(int32_t kind, ats_cmd_msg &req, std::string &error)
{
    std::memset(&req, 0, sizeof req);
    req.mtype = ATS_MSG_CLIENT;
    req.req_type = ATS_REQ_QUERY;
    req.query_index = kind;
    return tessctl::round_trip(req, busy_margin_ms, error);
}

int cmd_at(int argc, char **argv)
{
    if (argc < 1 || argc > 2)
        return usage("at needs COMMAND and an optional MATCH");
    const std::string_view cmd = argv[0];
    const std::string_view match = argc > 1 ? argv[1] : "";
    // match must be shorter than its buffer so that a zero byte remains after it; an empty match
    // is accepted, an empty command is not.
    if (cmd.empty() || cmd.size() > ATS_CMD_SEND_MAX || match.size() >= ATS_MATCH_SIZE)
        return usage("the command must have 1 to 510 characters, the match at most 99");
    ats_cmd_msg req;
    // The copies below bring no terminator, so the zeros written here are what end cmd and match.
    std::memset(&req, 0, sizeof req);
    req.mtype = ATS_MSG_CLIENT;
    req.req_type = ATS_REQ_SEND;
    req.timeout = at_timeout_ticks;
    std::memcpy(req.req.cmd, cmd.data(), cmd.size());
    std::memcpy(req.req.match, match.data(), match.size());
    std::string error;
    if (!tessctl::round_trip(req, at_timeout_ticks * 1000 + busy_margin_ms, error))
        return fail(error);
    std::printf("status %d (%s)\n", req.rsp.status, tessctl::status_name(req.rsp.status).c_str());
    // strnlen stops at the buffer's end, so a reply that fills text without a zero byte is not
    // read past it.
    const std::string_view text(req.rsp.text, strnlen(req.rsp.text, sizeof req.rsp.text));
    if (!text.empty())
        std::printf("%s\n", tessctl::printable(text).c_str());
    // A completed exchange can still exit 1: the card's refusal is printed as status and text,
    // then reported through the exit code.
    return req.rsp.status == ATS_RSP_OK ? exit_ok : exit_failed;
}

int cmd_query(int argc, char **argv)
{
    long kind = 0;
    // Limiting the number to the int32_t range makes the casts below lossless.
    if (argc != 1 || !parse_int(argv[0], INT32_MIN, INT32_MAX, kind))
        return usage("query needs one KIND, a number");
    ats_cmd_msg req;
    std::string error;
    if (!query(static_cast<int32_t>(kind), req, error))
        return fail(error);
    std::fputs(tessctl::describe_query(static_cast<int32_t>(kind), req.rsp).c_str(), stdout);
    // A kind outside 0 to 14 is still sent and its reply printed, but the exit code is 1; "query
    // 20" does this.
    return kind >= 0 && kind <= 14 ? exit_ok : exit_failed;
}

// The result may point into text, so use it within the same full expression. The printf calls
// below pass temporaries, which live until the call ends; storing the pointer would leave it
// dangling.
const char *or_unknown(const std::string &text)
{
    return text.empty() ? "unknown" : text.c_str();
}

// File-based lines come first and need no daemon, so they are printed even when tessard is down;
// the command then fails at the pid check.
int cmd_status(int argc, char **)
{
    if (argc != 0)
        return usage("status takes no arguments");
    const std::string modem = read_file("/proc/UsbModem");
    const std::string sim_info = read_file("/var/at/hspa_sim_info");
    const std::string zte = read_file("/var/ZTECardModel");
    std::printf("card:      %s\n",
                tessctl::card_state_text(tessctl::first_line(read_file("/var/umts_state.txt")))
                    .c_str());
    std::printf("vendor:    %s\n", or_unknown(tessctl::field_of(modem, "Vendor", ':')));
    std::printf("model:     %s\n", or_unknown(tessctl::field_of(modem, "Product", ':')));
    // This line appears only when the file has content; a file without the key still prints
    // "unknown".
    if (!zte.empty())
        std::printf("zte model: %s\n", or_unknown(tessctl::field_of(zte, "ZTECardModel")));
    std::printf("kind:      %s\n", or_unknown(tessctl::field_of(sim_info, "CardKind")));
    std::printf("identity:  %s\n", or_unknown(tessctl::field_of(sim_info, "BoardNum")));
    std::printf("service:   %s\n",
                tessctl::service_state_text(tessctl::first_line(read_file("/var/at/umts_state")))
                    .c_str());
    const std::string flow = read_file("/var/at/datastatics");
    std::printf("data flow: up %s, down %s, sent %s, received %s\n",
                or_unknown(tessctl::field_of(flow, "CurrentUpstreamRate")),
                or_unknown(tessctl::field_of(flow, "CurrentDownstreamRate")),
                or_unknown(tessctl::field_of(flow, "UpLoadData")),
                or_unknown(tessctl::field_of(flow, "DownLoadData")));
    std::string error;
    const int pid = tessctl::daemon_pid(error);
    if (pid < 0)
        return fail(error);
    std::printf("tessard:   running, pid %d\n", pid);
    // Signal level, status poll, service, then mode, each its own round trip. The first failure
    // ends the command with exit 1, leaving the earlier output in place.
    for (int32_t kind : {2, 9, 5, 7}) {
        ats_cmd_msg req;
        if (!query(kind, req, error))
            return fail(error);
        std::fputs(tessctl::describe_query(kind, req.rsp).c_str(), stdout);
    }
    return exit_ok;
}

// The handler does nothing but set this flag; volatile sig_atomic_t is the type that may be
// written there and read in the loop.
volatile sig_atomic_t g_interrupted = 0;

void on_interrupt(int)
{
    g_interrupted = 1;
}

int cmd_events(int argc, char **)
{
    if (argc != 0)
        return usage("events takes no arguments");
    std::string error;
    const int qid = tessctl::queue_id('v', error);
    if (qid < 0)
        return fail(error);
    // A missing daemon is only a warning here, unlike in cmd_status, because the queue is already
    // open and events can arrive later.
    if (tessctl::daemon_pid(error) < 0)
        std::fprintf(stderr, "tessctl: %s; waiting for events all the same\n", error.c_str());
    // No restart: the wait ends on ^C or SIGTERM and the tool exits cleanly.
    struct sigaction sa = {};
    // sa was zero-initialised, so sa_flags lacks SA_RESTART and a blocking call is interrupted by
    // the signal.
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    (void)sigaction(SIGINT, &sa, nullptr);
    (void)sigaction(SIGTERM, &sa, nullptr);
    // Line buffering sends each event out at once even when stdout is a pipe or a file, which
    // would otherwise be fully buffered.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    while (!g_interrupted) {
        ats_event_msg ev;
        if (tessctl::next_event(qid, ev, error)) {
            std::printf("%s\n", tessctl::describe_event(ev).c_str());
            continue;
        }
        // False with an empty error is no failure: control returns to the loop condition, which
        // ends the loop if a signal has set the flag.
        if (!error.empty())
            return fail(error);
    }
    return exit_ok;
}

struct command_row {
    const char *name;
    int (*run)(int argc, char **argv);
};
// A new command needs a row here and its own entry in usage_text, which is not built from this
// table.
constexpr command_row commands[] = {
    {"status", cmd_status},
    {"at", cmd_at},
    {"query", cmd_query},
    {"events", cmd_events},
};

}  // namespace

int main(int argc, char **argv)
{
    // No command at all is bad usage (stderr, exit 2), while a request for help goes to stdout and
    // exits 0.
    if (argc < 2)
        return usage(nullptr);
    const std::string_view verb = argv[1];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        std::fputs(usage_text, stdout);
        return exit_ok;
    }
    for (const command_row &row : commands) {
        if (verb == row.name)
            return row.run(argc - 2, argv + 2);
    }
    // The verb is escaped so that control bytes in it don't reach the terminal; the joined string
    // lives until usage returns.
    return usage(("unknown command '" + tessctl::printable(verb) + "'").c_str());
}
