// The work on the card's state that the core is handed, and its stand-ins until then.
#include "tessard/core/card_services.h"

#include <cstring>

namespace {

int no_query_model()
{
    return -1;
}

int no_zte_model()
{
    return 0;
}

int no_command(int *)
{
    // The error argument is left untouched, so the caller keeps the value it set before the call.
    return -1;
}

void no_work() {}

int no_query_report(ats_cmd_msg *req, int32_t *status)
{
    if (req == nullptr || status == nullptr)
        return -1;
    // The whole reply is cleared first, so no old bytes stay in the record; the refusal travels in
    // the two status fields while the call itself returns 0.
    std::memset(&req->rsp, 0, sizeof req->rsp);
    *status = 1;
    req->rsp.status = 1;
    return 0;
}

constexpr ats_card_services stand_ins = {
    no_query_model, no_zte_model, no_command, no_command,
    no_command,     no_work,      no_query_report, no_work,
};

ats_card_services g_services = stand_ins;

template <typename F> void take(F &slot, F given)
{
    if (given != nullptr)
        slot = given;
}

} // namespace

void ats_set_card_services(const ats_card_services &services)
{
    take(g_services.query_model, services.query_model);
    take(g_services.query_zte_model, services.query_zte_model);
    take(g_services.enable_cme_errors, services.enable_cme_errors);
    take(g_services.card_init, services.card_init);
    take(g_services.poll_status, services.poll_status);
    take(g_services.run_report_work, services.run_report_work);
    take(g_services.query_report, services.query_report);
    take(g_services.reset_dataflow_file, services.reset_dataflow_file);
}

const ats_card_services &ats_card()
{
    return g_services;
}
