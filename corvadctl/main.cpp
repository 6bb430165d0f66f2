// corvadctl: the administrator's tool for corvad.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "common/gateway_root.h"
#include "common/quiet_terminate.h"
#include "corvadctl/config_commands.h"
#include "corvadctl/console_commands.h"
#include "corvadctl/passwd.h"

namespace {

using namespace corvadctl;

constexpr const char USAGE[] =
    "Usage: corvadctl check [-c FILE]\n"
    "       corvadctl show [-c FILE] [--user USER] [--group GROUP] [--dir DIR]\n"
    "       corvadctl passwd FILE USER HOME\n"
    "       corvadctl hash\n"
    "       corvadctl [-H HOST] [-p PORT] [-a FILE] who\n"
    "       corvadctl [-H HOST] [-p PORT] [-a FILE] kick PID\n"
    "       corvadctl [-H HOST] [-p PORT] [-a FILE] log\n"
    "       corvadctl --help\n"
    "\n"
    "check and show read the configuration file as corvad does (default\n"
    "/var/corvad.conf, or -c FILE):\n"
    "  check      list every line corvad ignores or does not take as written\n"
    "  show       the value of every option for a user, group and directory,\n"
    "             and the section and line it comes from\n"
    "passwd adds or replaces USER (home HOME) in the FILE_AUTH user file FILE,\n"
    "with a hash of a password typed twice at the terminal; hash prints such a\n"
    "hash, for ADMIN_PASS.\n"
    "who, kick and log talk to a running corvad over its administrative console:\n"
    "  who        list the logged-in sessions\n"
    "  kick PID   end the session with that process id\n"
    "  log        follow the status log until interrupted (Ctrl-C)\n"
    "  -H HOST    the server's IPv4 or IPv6 address (default 127.0.0.1)\n"
    "  -p PORT    its port (default 21)\n"
    "  -a FILE    read the administrative password and root's password, one a\n"
    "             line, from FILE; without it they are asked at the terminal\n"
    "\n"
    "Exit status: 0 done (check: no findings), 1 failed or findings (server not\n"
    "reachable, login refused, ...), 2 bad usage.\n";

constexpr int EXIT_USAGE = 2;

// Prints the reason ahead of the whole usage text and returns the status, so that a caller can end
// with it directly.
int usage_error(const std::string &message)
{
    fprintf(stderr, "corvadctl: %s\n%s", message.c_str(), USAGE);
    return EXIT_USAGE;
}

// A process id as ADMIN_KICK takes it: decimal, 1 to 2^31-1.
bool parse_pid(const char *text, long &pid)
{
    // strtol alone would accept blanks, a sign and trailing text, so only digits get through here.
    // Ten digits are enough for 2147483647; "9999999999" passes this test and fails below on the
    // range or on errno, depending on the width of long. "0" fails on pid >= 1.
    if (!*text || strspn(text, "0123456789") != strlen(text) || strlen(text) > 10)
        return false;
    errno = 0;
    pid = strtol(text, nullptr, 10);
    return errno == 0 && pid >= 1 && pid <= 2147483647L;
}

// The words after the sub-command's name.
using words = std::span<char *>;

// The shared path of who, kick and log. args[0] is the command's own name, hence the - 1: "kick
// 345" has size 2 and one argument. The count and the address are checked before run is called, so
// these mistakes end with status 2 and no connection is tried.
int run_console(const console_options &options, words args, size_t wanted, int (*run)(const console_options &, words))
{
    if (args.size() - 1 != wanted)
        return usage_error(std::string(args[0]) + " takes " + std::to_string(wanted) +
                           (wanted == 1 ? " argument" : " arguments"));
    if (const std::string problem = address_problem(options.where); !problem.empty())
        return usage_error(problem);
    return run(options, args);
}

// Parses the options of check and show (getopt over the sub-command's words).
bool config_arguments(words args, show_request &request, bool with_query)
{
    // The values 'u', 'g' and 'd' are absent from the short option string, so --user works but -u
    // is refused. check gets the empty table and refuses the long forms as well.
    static const option long_options[] = {
        {"user", required_argument, nullptr, 'u'},
        {"group", required_argument, nullptr, 'g'},
        {"dir", required_argument, nullptr, 'd'},
        {nullptr, 0, nullptr, 0},
    };
    static const option no_long_options[] = {{nullptr, 0, nullptr, 0}};
    // The default goes through root_path; a path given with -c replaces it as typed.
    request.path = gw::root_path("/var/corvad.conf");
    // main's own scan left optind at the sub-command. This second scan runs over args, where the
    // command's name at index 0 stands in for the program's name, so it starts at 1.
    optind = 1;
    opterr = 1;
    int c;
    while ((c = getopt_long(static_cast<int>(args.size()), args.data(), "+c:", with_query ? long_options : no_long_options,
                            nullptr)) != -1) {
        switch (c) {
        case 'c': request.path = optarg; break;
        case 'u': request.user = optarg; break;
        case 'g': request.group = optarg; break;
        case 'd': request.dir = optarg; break;
        default: return false;
        }
    }
    // Scanning stops at the first word that is no option. For "show extra -c F" optind is 1 while
    // the size is 4, so "extra" is named and -c is not read.
    if (static_cast<size_t>(optind) != args.size()) {
        fprintf(stderr, "corvadctl: %s takes no argument '%s'\n", args[0], args[optind]);
        return false;
    }
    if (!request.dir.empty() && request.dir[0] != '/') {
        fprintf(stderr, "corvadctl: --dir takes a path from '/', as the client sees it\n");
        return false;
    }
    return true;
}

int run_check(const console_options &, words args)
{
    show_request request;
    // The reason has already been printed by getopt_long or config_arguments, so just the usage
    // text is added.
    if (!config_arguments(args, request, false)) {
        fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    return config_check_file(request.path);
}

int run_show(const console_options &, words args)
{
    show_request request;
    if (!config_arguments(args, request, true)) {
        fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    return config_show(request);
}

int run_passwd(const console_options &, words args)
{
    if (args.size() != 4)
        return usage_error("passwd takes 3 arguments: FILE USER HOME");
    return user_passwd(args[1], args[2], args[3]);
}

int run_hash(const console_options &, words args)
{
    if (args.size() != 1)
        return usage_error("hash takes no arguments");
    return print_hash();
}

int run_who(const console_options &options, words args)
{
    // The lambda drops the unused words so that console_who fits the function pointer run_console
    // takes; it captures nothing, which that conversion requires.
    return run_console(options, args, 0, [](const console_options &o, words) { return console_who(o); });
}

int run_log(const console_options &options, words args)
{
    return run_console(options, args, 0, [](const console_options &o, words) { return console_log(o); });
}

int run_kick(const console_options &options, words args)
{
    // run_console has checked the number of words before this runs, so w[1] exists. A bad process
    // id is found before connecting and before passwords are asked for.
    return run_console(options, args, 1, [](const console_options &o, words w) {
        long pid;
        if (!parse_pid(w[1], pid))
            return usage_error("kick takes a process id (a decimal number from 1)");
        return console_kick(o, pid);
    });
}

// One signature serves the whole table, so commands that need no server receive the console
// options too and leave them unused.
struct sub_command {
    const char *name;
    int (*run)(const console_options &, words);
};

// main looks names up here by exact match; a new command needs an entry here and its text in
// USAGE.
constexpr sub_command sub_commands[] = {
    {"check", run_check},
    {"show", run_show},
    {"passwd", run_passwd},
    {"hash", run_hash},
    {"who", run_who},
    {"kick", run_kick},
    {"log", run_log},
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
        // Help ends the run at once with success; words after it are not looked at.
        case 'h': fputs(USAGE, stdout); return 0;
        default: fputs(USAGE, stderr); return EXIT_USAGE;
        }
    }
    if (optind >= argc)
        return usage_error("no command given");
    const std::string_view name = argv[optind];
    // For "corvadctl -p 2121 kick 345" optind is 3 and argc is 5, so the words passed on are
    // "kick" and "345". The function's result becomes the exit status.
    for (const sub_command &command : sub_commands)
        if (name == command.name)
            return command.run(options, words(argv + optind, static_cast<size_t>(argc - optind)));
    return usage_error("unknown command '" + std::string(name) + "'");
}
