// The entry of tessard: wires the report handler into the transport and runs the daemon.
#include "tessard/core/at_transport.h"
#include "tessard/core/main_loop.h"

int main(int argc, char **argv)
{
    // Report lines are dropped until the report dispatcher is built.
    ats_set_report_handler(ats_drop_report);
    return tessard_main(argc, argv);
}
