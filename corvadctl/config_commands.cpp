// corvadctl check and show: the configuration file as corvad reads it, with
// corvad's own parser and look-up.
#include "corvadctl/config_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "corvad/base/command_names.h"
#include "corvad/base/config.h"
#include "corvad/base/config_options.h"
#include "corvad/base/system_accounts.h"
#include "corvadctl/printable.h"

namespace corvadctl {

namespace {

// A finding as "FILE:LINE: why"; an unknown option leads with its name.
void print_problem(const config_problem &p)
{
    const std::string file = printable(p.file);
    if (p.line == 0) {
        printf("%s: %s\n", file.c_str(), printable(p.reason).c_str());
        return;
    }
    if (p.kind == config_problem_kind::unknown_option) {
        printf("%s:%u: %s: unknown option%s\n", file.c_str(), p.line, printable(p.option).c_str(),
               p.suggestion.empty() ? "" : ("; did you mean " + p.suggestion + "?").c_str());
        return;
    }
    printf("%s:%u: %s\n", file.c_str(), p.line, printable(p.reason).c_str());
}

std::string section_name(const config_source &source)
{
    std::string where;
    if (source.user_section)
        where = "user " + source.user_section->name;
    else if (source.group_section)
        where = "group " + source.group_section->members;
    else
        where = "global";
    if (source.directory)
        where = "directory \"" + source.directory->path + "\" of " + where;
    return printable(where);
}

void show_option(const config_query &query, const option_row &row, const char *name)
{
    const config_source source = config_find(query, name);
    if (!source.entry) {
        printf("%-23s %-27s default\n", name, ("(" + std::string(option_when_empty(row)) + ")").c_str());
        return;
    }
    const std::string &value = source.entry->value;
    std::string from = section_name(source) + ", line " + std::to_string(source.entry->line);
    if (const std::string problem = config_value_problem(row, value); !problem.empty())
        from += " (" + problem + ")";
    printf("%-23s %-27s %s\n", name, ("\"" + printable(value) + "\"").c_str(), from.c_str());
}

// A group by name or number, as the group sections name them.
bool find_group(const std::string &text, gid_t &gid)
{
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        gid = static_cast<gid_t>(strtoul(text.c_str(), nullptr, 10));
        return true;
    }
    const std::optional<group_record> group = group_by_name(text.c_str());
    if (group)
        gid = group->gid;
    return group.has_value();
}

}  // namespace

int config_check_file(const std::string &path)
{
    const std::vector<config_problem> problems = config_check(path);
    for (const config_problem &p : problems)
        print_problem(p);
    if (problems.empty())
        printf("%s: no findings\n", printable(path).c_str());
    return problems.empty() ? 0 : 1;
}

int config_show(const show_request &request)
{
    // The file must be readable before corvad's reader sees it: that one
    // ends the process when it cannot open the file.
    for (const config_problem &p : config_check(request.path)) {
        if (p.line == 0) {
            fprintf(stderr, "corvadctl: %s %s\n", printable(p.file).c_str(), printable(p.reason).c_str());
            return 1;
        }
    }
    configpath = request.path;
    config_init();
    expand_groups();

    config_query query;
    query.user = request.user;
    query.cwd = request.dir.empty() ? "/" : request.dir.c_str();
    if (!request.user.empty()) {
        if (const std::optional<account_record> account = user_by_name(request.user.c_str())) {
            query.account_known = true;
            query.gid = account->gid;
        }
    }
    if (!request.group.empty()) {
        if (!find_group(request.group, query.gid)) {
            fprintf(stderr, "corvadctl: no group %s\n", printable(request.group).c_str());
            return 1;
        }
        query.account_known = true;
    }
    if (!request.user.empty() && !query.account_known)
        printf("# %s has no system account: only the global section applies, as for FILE_AUTH users\n",
               printable(request.user).c_str());
    printf("%-23s %-27s %s\n", "OPTION", "VALUE", "FROM");
    for (const option_row &row : config_option_rows()) {
        if (strcmp(row.name, "ALLOWCOMMAND_") != 0) {
            show_option(query, row, row.name);
            continue;
        }
        // Of the switches of single commands, those the file sets.
        for (const char *command : command_names) {
            const std::string name = std::string(row.name) + command;
            if (config_find(query, name.c_str()).entry)
                show_option(query, row, name.c_str());
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace corvadctl
