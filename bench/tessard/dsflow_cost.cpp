// CPU and wall time of one ^DSFLOWRPT report's state file: four shell echo commands (the old way) against the one-step rewrite.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

#include "tessard/core/daemon_log.h"
#include "tessard/state/data_flow.h"

namespace {

// User plus system time in seconds, for the process itself or for its children. RUSAGE_CHILDREN
// counts a child only once it has been waited for.
double cpu_seconds(int who)
{
    rusage u;
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The file as four commands: the first truncates, the others append, each
// waited for in turn.
void four_echo_commands(const std::string &content)
{
    std::size_t start = 0;
    bool append = false;
    while (start < content.size()) {
        // Relies on content ending in a newline: for "a\nb\n" end is 1, then 3, and start goes to
        // 2, then 4, the size, which ends the loop.
        const std::size_t end = content.find('\n', start);
        const std::string line = content.substr(start, end - start);
        ats_echo(line.c_str(), "/var/at/datastatics", append, ats_run::wait);
        append = true;
        start = end + 1;
    }
}

// Calls one(i) for i from 0 to reports - 1 and divides by reports, which must therefore be
// positive: 0.5 s over 500 reports prints as 1000 us.
template <typename F>
void measure(const char *name, int reports, F &&one)
{
    // The counters run from the start of the process, so only differences keep the first
    // measurement out of the second.
    const double self0 = cpu_seconds(RUSAGE_SELF);
    const double kids0 = cpu_seconds(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reports; ++i)
        one(i);
    const auto t1 = std::chrono::steady_clock::now();
    const double self = cpu_seconds(RUSAGE_SELF) - self0;
    const double kids = cpu_seconds(RUSAGE_CHILDREN) - kids0;
    const double wall = std::chrono::duration<double>(t1 - t0).count();
    std::printf("%-22s CPU %8.1f us/report (daemon %7.1f, children %7.1f), wall %8.1f us/report\n",
                name, (self + kids) / reports * 1e6, self / reports * 1e6, kids / reports * 1e6,
                wall / reports * 1e6);
}

}  // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for a word that is no number, which the next check turns away.
    const int reports = argc > 1 ? std::atoi(argv[1]) : 500;
    if (reports <= 0 || std::getenv("GATEWAY_ROOT") == nullptr) {
        std::fprintf(stderr, "usage: GATEWAY_ROOT=DIR dsflow_cost [REPORTS]\n");
        return 2;
    }
    // A report takes 89 characters and the terminating null, so it fits.
    char line[128];
    measure("four echo commands", reports, [&](int i) {
        // Two fields follow i: report 1 carries 00000401 and 0000000000000201.
        std::snprintf(line, sizeof line,
                      "^DSFLOWRPT:0000001E,%08X,00100000,%016X,0000000140000000,0001F400,0003E800",
                      0x400 + i, 0x200 + i);
        g_dataflow_stats = tessard::decode_dataflow(line);
        four_echo_commands(tessard::format_dataflow(g_dataflow_stats));
    });
    // Feeds the same sequence of reports as the first run, so the two results compare like with
    // like.
    measure("one-step rewrite", reports, [&](int i) {
        std::snprintf(line, sizeof line,
                      "^DSFLOWRPT:0000001E,%08X,00100000,%016X,0000000140000000,0001F400,0003E800",
                      0x400 + i, 0x200 + i);
        ats_update_dataflow(line);
    });
    return 0;
}
