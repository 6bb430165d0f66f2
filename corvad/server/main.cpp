// Entry of corvad: the version query, the command line and the run modes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/gateway_root.h"
#include "common/quiet_terminate.h"
#include "corvad/base/config.h"
#include "corvad/base/session_state.h"
#include "corvad/base/signals.h"
#include "corvad/server/listener.h"
#include "corvad/server/session.h"

namespace {

constexpr const char *BANNER = "KX310-R01B016 CORVAD <corvad> V1.00";

constexpr const char *USAGE =
    "Usage: %s [-h] [-i|-d|-D] [-c <filename>|-n] [-p <portnum>] [-k]\n"
    "-h print this help\n"
    "-i (default) run from inetd\n"
    "-d daemon mode: fork() and run in TCP listen mode\n"
    "-D run in TCP listen mode, but don't pre-fork()\n"
    "-c read the config file named \"filename\" instead of /var/corvad.conf\n"
    "-n no config file, use defaults\n"
    "-p set the listened port of ftp server\n"
    "-k check directory.\n";

void on_hangup()
{
    Reread_Config_File();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "vgpv") == 0) {
        printf("\r\n%s.\n", BANNER);
        return 0;
    }
    configpath = gw::root_path("/var/corvad.conf");
    signals_install(signal_actions{on_hangup, nullptr, nullptr, nullptr});

    const char *port_argument = nullptr;
    int option;
    while ((option = getopt(argc, argv, "c:s:t:p:khdDin")) != -1) {
        switch (option) {
        case 'i': proc.run_mode = server_mode::inetd; break;
        case 'd': proc.run_mode = server_mode::daemon; break;
        case 'D': proc.run_mode = server_mode::listen; break;
        case 'c': configpath = optarg; break;
        case 'p': port_argument = optarg; break;
        case 's':
            if (listen_sock4 == -1)
                listen_sock4 = atoi(optarg);
            else
                listen_sock6 = atoi(optarg);
            exit_when_idle = true;
            break;
        case 'k': proc.iCheckMemCreate = 1; break;
        case 'h':
            printf(USAGE, argv[0]);
            return 0;
        case 'n':
        case 't':
        default:
            break;
        }
    }
    if (proc.run_mode != server_mode::inetd)
        listen_and_accept(port_argument);
    session_start(argv);
}
