// The entry of tessard: hands the core the report dispatcher and the card-state work, then runs the daemon.
#include "common/quiet_terminate.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/card_services.h"
#include "tessard/core/main_loop.h"
#include "tessard/state/card_ident.h"
#include "tessard/state/data_flow.h"
#include "tessard/state/report_dispatch.h"
#include "tessard/state/status_poll.h"

namespace {

constexpr ats_card_services card_state_work = {
    .query_model = ats_query_model,
    .query_zte_model = ats_query_zte_model,
    .enable_cme_errors = ats_enable_cme_errors,
    .card_init = ats_card_init,
    .poll_status = ats_poll_status,
    .run_report_work = ats_run_report_work,
    .query_report = ats_query_report,
    .reset_dataflow_file = ats_reset_dataflow_file,
};

} // namespace

int main(int argc, char **argv)
{
    ats_set_report_handler(ats_dispatch_report);
    ats_set_card_services(card_state_work);
    return tessard_main(argc, argv);
}
