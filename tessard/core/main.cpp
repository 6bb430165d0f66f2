// The entry of tessard: wires the report dispatcher into the transport and runs the daemon.
#include "common/quiet_terminate.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/card_services.h"
#include "tessard/core/main_loop.h"

int main(int argc, char **argv)
{
    ats_set_report_handler(ats_dispatch_report);
    return tessard_main(argc, argv);
}
