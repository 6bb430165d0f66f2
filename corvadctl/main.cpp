// corvadctl: the administrator's tool for corvad.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "corvadctl/console_commands.h"

namespace {

using namespace corvadctl;

constexpr const char USAGE[] =
    "Usage: corvadctl [-H HOST] [-p PORT] [-a FILE] who\n"
    "       corvadctl [-H HOST] [-p PORT] [-a FILE] kick PID\n"
    "       corvadctl [-H HOST] [-p PORT] [-a FILE] log\n"
    "       corvadctl --help\n"
    "\n"
    "who, kick and log talk to a running corvad over its administrative console:\n"
    "  who        list the logged-in sessions\n"
    "  kick PID   end the session with that process id\n"
    "  log        follow the status log until interrupted (Ctrl-C)\n"
    "  -H HOST    the server's IPv4 or IPv6 address (default 127.0.0.1)\n"
    "  -p PORT    its port (default 21)\n"
    "  -a FILE    read the administrative password and root's password, one a\n"
    "             line, from FILE; without it they are asked at the terminal\n"
    "\n"
    "Exit status: 0 done, 1 failed (server not reachable, login refused, ...),\n"
    "2 bad usage.\n";

constexpr int EXIT_USAGE = 2;

int usage_error(const char *message)
{
    fprintf(stderr, "corvadctl: %s\n%s", message, USAGE);
    return EXIT_USAGE;
}

// A process id as ADMIN_KICK takes it: decimal, 1 to 2^31-1.
bool parse_pid(const char *text, long &pid)
{
    if (!*text || strspn(text, "0123456789") != strlen(text) || strlen(text) > 10)
        return false;
    errno = 0;
    pid = strtol(text, nullptr, 10);
    return errno == 0 && pid >= 1 && pid <= 2147483647L;
}

struct sub_command {
    const char *name;
    int arguments;  // how many words follow the name
    int (*run)(const console_options &, char **words);
};

int run_who(const console_options &options, char **) { return console_who(options); }
int run_log(const console_options &options, char **) { return console_log(options); }
int run_kick(const console_options &options, char **words)
{
    long pid;
    if (!parse_pid(words[0], pid))
        return usage_error("kick takes a process id (a decimal number from 1)");
    return console_kick(options, pid);
}

constexpr sub_command sub_commands[] = {
    {"who", 0, run_who},
    {"kick", 1, run_kick},
    {"log", 0, run_log},
};

}  // namespace

int main(int argc, char **argv)
{
    console_options options;
    static const option long_options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    int c;
    // '+': options end at the sub-command.
    while ((c = getopt_long(argc, argv, "+H:p:a:h", long_options, nullptr)) != -1) {
        switch (c) {
        case 'H': options.where.host = optarg; break;
        case 'p': options.where.port = optarg; break;
        case 'a': options.password_file = optarg; break;
        case 'h': fputs(USAGE, stdout); return 0;
        default: fputs(USAGE, stderr); return EXIT_USAGE;
        }
    }
    if (optind >= argc)
        return usage_error("no command given");
    const std::string_view name = argv[optind];
    for (const sub_command &command : sub_commands) {
        if (name != command.name)
            continue;
        char **words = argv + optind + 1;
        const int given = argc - optind - 1;
        if (given != command.arguments) {
            fprintf(stderr, "corvadctl: %s takes %d argument%s\n", command.name, command.arguments,
                    command.arguments == 1 ? "" : "s");
            fputs(USAGE, stderr);
            return EXIT_USAGE;
        }
        if (const std::string problem = address_problem(options.where); !problem.empty())
            return usage_error(problem.c_str());
        return command.run(options, words);
    }
    fprintf(stderr, "corvadctl: unknown command '%s'\n", argv[optind]);
    fputs(USAGE, stderr);
    return EXIT_USAGE;
}
