// The report dispatcher: card report lines classified by the report table
// and handed on as the transport does, then every report kind queried.
//
// Input: report lines separated by LF.  Events go to a private queue that
// is emptied after each input; no SMS program runs (its pid file is not
// there), so arrivals only fill the list.  "^DSFLOWRPT" lines are left to
// the data-flow target: their file is written through the shell.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tessard/core/at_records.h"
#include "tessard/core/at_stream.h"
#include "tessard/core/at_tables.h"
#include "tessard/core/daemon_state.h"
#include "tessard/core/msg_service.h"
#include "tessard/state/report_dispatch.h"
#include "fuzz_support.h"

namespace {

int voice_q = -1;

void remove_queue()
{
    msgctl(voice_q, IPC_RMID, nullptr);
}

void drain()
{
    struct {
        long mtype;
        char text[512];
    } msg;
    while (msgrcv(voice_q, &msg, sizeof msg.text, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("GATEWAY_ROOT", fuzz::scratch_dir().c_str(), 1);
    voice_q = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (voice_q < 0)
        abort();
    atexit(remove_queue);
    g_voice_mq_id = voice_q;
    g_card_fd = -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    while (!rest.empty()) {
        const std::string line(fuzz::take_line(rest).substr(0, ATS_LINE_MAX));
        int32_t id = ATS_REP_NONE;
        if (!ats_match_report(line.c_str(), &id))
            id = ATS_REP_NONE;
        if (id == ATS_REP_DSFLOWRPT)
            continue;
        int32_t status = -7;
        if (ats_dispatch_report(line.c_str(), id, &status) != 0)
            abort();
        drain();
    }
    // What the main loop does next: the commands reports asked for (the card
    // is away, so they fail), and the report queries of clients.
    ats_run_report_work();
    for (int32_t kind = -1; kind <= 15; ++kind) {
        ats_cmd_msg req;
        memset(&req, 0, sizeof req);
        req.mtype = ATS_MSG_CLIENT;
        req.req_type = ATS_REQ_QUERY;
        req.query_index = kind;
        int32_t status = 0;
        if (ats_query_report(&req, &status) != 0)
            abort();
        if (!memchr(req.rsp.text, '\0', sizeof req.rsp.text))
            abort();
    }
    drain();
    return 0;
}
