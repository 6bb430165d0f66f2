// The main loop of linectl: sub-command, its arguments, its handler, and on.
#include "linectl/run.h"

#include "linectl/args.h"
#include "linectl/commands.h"
#include "linectl/context.h"
#include "linectl/usage.h"

#include <cstdio>

namespace linectl {

// Walks the arguments as a chain of sub-commands that share one context; each is parsed and run
// before the next is looked up, so earlier ones have already run when a later one fails.
int run(std::span<const char *const> args, driver &out)
{
    if (args.empty())
        return VGP_LINECTL_HelpProc();
    context ctx{out};
    parsed_options opts;
    std::size_t next = 0;
    while (next < args.size()) {
        const command_row *row = find_command(args[next]);
        if (row == nullptr) {
            std::fputs("linectl: invalid command parameters.\n", stderr);
            return 102;
        }
        const parse_result parsed = parse_args(row->options, args.subspan(next + 1), is_command, opts);
        if (parsed.status != 0)
            return parsed.status;
        if (const int status = row->run(ctx, row->name, opts); status != 0)
            return status;
        // Skips the sub-command word and its arguments: from 0 with 2 consumed, on to 3.
        next += 1 + parsed.consumed;
    }
    return 0;
}

}  // namespace linectl
