// The sub-command table and its handlers: which kernel lines each one writes.
#include "linectl/commands.h"

#include "linectl/kernel_line.h"
#include "linectl/result.h"
#include "linectl/usage.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace linectl {

namespace {

constexpr int rejected = 104;

// Every option list ends with the empty text: an empty argument is an option
// of any sub-command.
constexpr std::array<std::string_view, 1> no_options{""};
constexpr std::array<std::string_view, 5> begin_options{"--up", "--modulation", "--bitswap",
                                                         "--sra", ""};
constexpr std::array<std::string_view, 3> connect_options{"--up", "--down", ""};
constexpr std::array<std::string_view, 4> configure_options{"--modulation", "--bitswap", "--sra",
                                                             ""};
constexpr std::array<std::string_view, 6> info_options{"--state",    "--show",  "--stats",
                                                        "--showtime", "--total", ""};
constexpr std::array<std::string_view, 4> delt_options{"--start", "--status", "--show", ""};

// What connect, info and delt hand to the driver; the parser takes more.
constexpr std::array<std::string_view, 2> connect_modes{"--up", "--down"};
constexpr std::array<std::string_view, 3> info_modes{"--state", "--show", "--stats"};
constexpr std::array<std::string_view, 3> delt_modes{"--start", "--status", "--show"};

// The first option of connect, info and delt says what to do; it takes no
// values, and later options do not count.  nullptr when it is not one of `modes`.
const option_record *first_mode(const parsed_options &opts, std::span<const std::string_view> modes)
{
    if (opts.count == 0)
        return nullptr;
    const option_record &first = opts.records[0];
    if (first.value_count != 0 || std::find(modes.begin(), modes.end(), first.text) == modes.end())
        return nullptr;
    return &first;
}

// Sends the line "<name> [<mode>]" and then, when `answer`, prints the
// driver's answer.  0, or 1 when the command file did not take the line.
int send_words(context &ctx, std::string_view name, std::string_view mode, bool answer)
{
    kernel_line line;
    line.add(name);
    if (!mode.empty())
        line.add(mode);
    if (!send_line(ctx, line))
        return 1;
    if (answer)
        print_result(ctx);
    return 0;
}

// fwversion, driverversion, version, uptime, delay: the name alone, then the answer.
int query(context &ctx, std::string_view name, const parsed_options &)
{
    return send_words(ctx, name, {}, true);
}

int end(context &ctx, std::string_view name, const parsed_options &)
{
    return send_words(ctx, name, {}, false);
}

int connect(context &ctx, std::string_view name, const parsed_options &opts)
{
    const option_record *mode = first_mode(opts, connect_modes);
    return mode ? send_words(ctx, name, mode->text, false) : rejected;
}

int info(context &ctx, std::string_view name, const parsed_options &opts)
{
    const option_record *mode = first_mode(opts, info_modes);
    return mode ? send_words(ctx, name, mode->text, true) : rejected;
}

// Line diagnostics: --start only starts them; the other modes print the
// answer, as every later sub-command of this run does, from the delt file.
int delt(context &ctx, std::string_view name, const parsed_options &opts)
{
    ctx.delt_mode = true;
    const option_record *mode = first_mode(opts, delt_modes);
    if (mode == nullptr)
        return rejected;
    if (mode->text != "--start")
        return send_words(ctx, name, mode->text, true);
    if (send_words(ctx, name, mode->text, false) == 0)
        return 0;
    std::puts("start adsl delt fail.");
    return 1;
}

// begin --modulation: one word per letter; the letters that name a standard
// also select it for the driver's "wan ghs" command.
int add_modulation(context &ctx, const option_record &opt, kernel_line &line)
{
    constexpr std::string_view standards = "dtl2p";  // in the order of context::modulation
    constexpr std::string_view word_only = "aem";
    if (opt.value_count != 1)
        return rejected;
    line.add(opt.text);
    ctx.modulation = {};
    const std::string_view value = opt.values[0];
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::size_t which = standards.find(value[i]);
        if (which == std::string_view::npos && word_only.find(value[i]) == std::string_view::npos)
            return rejected;
        line.add(value.substr(i, 1));
        if (which != std::string_view::npos)
            ctx.modulation[which] = 1;
    }
    return 0;
}

int add_on_off(const option_record &opt, kernel_line &line)
{
    line.add(opt.text);
    if (opt.value_count != 1 || (opt.values[0] != "on" && opt.values[0] != "off"))
        return rejected;
    line.add(opt.values[0]);
    return 0;
}

enum class begin_kind { up, modulation, on_off };

struct begin_row {
    std::string_view text;
    begin_kind kind;
};

constexpr std::array<begin_row, 4> begin_rows{{
    {"--up", begin_kind::up},
    {"--modulation", begin_kind::modulation},
    {"--bitswap", begin_kind::on_off},
    {"--sra", begin_kind::on_off},
}};

// Appends what one option of begin says to `line`; 0 or 104.
int add_begin_option(context &ctx, const begin_row &row, const option_record &opt,
                     kernel_line &line)
{
    switch (row.kind) {
    case begin_kind::up:
        line.add(opt.text);
        return 0;
    case begin_kind::modulation:
        return add_modulation(ctx, opt, line);
    case begin_kind::on_off:
        return add_on_off(opt, line);
    }
    return rejected;
}

// One kernel line per option, in the order given; each option at most once.
// The empty option, which the parser takes for any sub-command, writes the
// bare line.
int begin(context &ctx, std::string_view name, const parsed_options &opts)
{
    std::array<bool, begin_rows.size()> seen{};
    for (std::size_t i = 0; i < opts.count; ++i) {
        const option_record &opt = opts.records[i];
        kernel_line line;
        line.add(name);
        const auto row = std::find_if(begin_rows.begin(), begin_rows.end(),
                                      [&](const begin_row &r) { return r.text == opt.text; });
        if (row != begin_rows.end()) {
            bool &used = seen[static_cast<std::size_t>(row - begin_rows.begin())];
            if (used)
                return rejected;
            used = true;
            if (const int status = add_begin_option(ctx, *row, opt, line); status != 0)
                return status;
        }
        if (!send_line(ctx, line))
            return 1;
    }
    return 0;
}

int configure(context &, std::string_view, const parsed_options &) { return 0; }

int help(context &, std::string_view, const parsed_options &) { return VGP_LINECTL_HelpProc(); }

constexpr std::array<command_row, 12> commands{{
    {"begin", begin_options, begin},
    {"end", no_options, end},
    {"connect", connect_options, connect},
    {"configure", configure_options, configure},
    {"info", info_options, info},
    {"delt", delt_options, delt},
    {"fwversion", no_options, query},
    {"driverversion", no_options, query},
    {"version", no_options, query},
    {"uptime", no_options, query},
    {"help", no_options, help},
    {"delay", no_options, query},
}};

// The driver's table holds each name in 16 bytes and at most 24 options.
static_assert(std::all_of(commands.begin(), commands.end(), [](const command_row &r) {
    return !r.name.empty() && r.name.size() < 16 && r.options.size() <= max_options &&
           r.options.back().empty();
}));

}  // namespace

const command_row *find_command(std::string_view name)
{
    for (const command_row &row : commands) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

}  // namespace linectl
