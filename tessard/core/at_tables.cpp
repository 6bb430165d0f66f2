// Look-ups in the final-result and report tables.
#include "tessard/core/at_tables.h"

#include <cstring>
#include <string_view>

#include "tessard/core/at_stream.h"

namespace {

// Classifies card lines by scanning the tables in row order over a length-capped view: final
// results must start the line, report prefixes may stand anywhere in it.
std::string_view head(const char *line)
{
    return std::string_view(line, strnlen(line, ATS_LINE_MAX));
}

} // namespace

const char *ats_report_prefix(int32_t id)
{
    for (const ats_report_row &row : ats_report_table) {
        if (row.id == id)
            return row.prefix;
    }
    return nullptr;
}

bool ats_match_final_result(const char *line, int32_t *code)
{
    std::string_view text = head(line);
    const std::size_t start = text.find_first_not_of(" \t");
    // A blank or empty line gives npos, which remove_prefix must not receive, so the whole view is
    // dropped and no row matches.
    text.remove_prefix(start == std::string_view::npos ? text.size() : start);
    for (const ats_final_row &row : ats_final_results) {
        if (text.starts_with(row.text)) {
            *code = row.status;
            return true;
        }
    }
    return false;
}

bool ats_match_report(const char *line, int32_t *id)
{
    *id = ATS_REP_NONE;
    const std::string_view text = head(line);
    if (text.find('>') != std::string_view::npos)
        return true;
    if (!text.starts_with('^') && !text.starts_with('+') &&
        text.find("RING") == std::string_view::npos &&
        text.find("CONNECT") == std::string_view::npos)
        return false;
    for (const ats_report_row &row : ats_report_table) {
        if (text.find(row.prefix) != std::string_view::npos) {
            *id = row.id;
            // "+CMTI: 3" also holds "+CMT"; stopping here keeps id 1, where going on would
            // overwrite it with 2.
            break;
        }
    }
    return true;
}
