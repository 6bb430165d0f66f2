// The final-result and report tables the line collector sorts card lines by.
#pragma once

#include <cstdint>

#include "tessard/core/at_records.h"

// A line is a final result when it begins with the text, after leading blanks
// (a report or data line that holds "OK" or "ERROR" further on is none); the
// first row found, in this order, gives the status.
struct ats_final_row {
    const char *text;
    ats_rsp_status status;
};
inline constexpr ats_final_row ats_final_results[] = {
    {"OK", ATS_RSP_OK},
    {"+CME ERROR", ATS_RSP_CME_ERROR},
    {"+CMS ERROR", ATS_RSP_CMS_ERROR},
    {"ERROR", ATS_RSP_ERROR},
    {"NO CARRIER", ATS_RSP_NO_CARRIER},
    {"NO ANSWER", ATS_RSP_NO_ANSWER},
    {"COMMAND NOT SUPPORT", ATS_RSP_NOT_SUPPORTED},
    {"TOO MANY PARAMETERS", ATS_RSP_TOO_MANY_PARAMS},
};

// Report ids: the rows of the report table.
enum ats_report_id : int32_t {
    ATS_REP_NONE = -1,
    ATS_REP_BOOT = 0,
    ATS_REP_CMTI = 1,
    ATS_REP_CMT = 2,
    ATS_REP_CDSI = 3,
    ATS_REP_SMMEMFULL = 4,
    ATS_REP_RING = 5,
    ATS_REP_CONNECT = 6,
    ATS_REP_CLIP = 7,
    ATS_REP_SRVST = 8,
    ATS_REP_SIMST = 9,
    ATS_REP_MODE = 10,
    ATS_REP_RSSI = 11,
    ATS_REP_DSFLOWRPT = 12,
    ATS_REP_CREG = 13,
    ATS_REP_CEND = 14,
    ATS_REP_CONN = 15,
    ATS_REP_CONF = 16,
    ATS_REP_ORIG = 17,
    ATS_REP_EARST = 18,
    ATS_REP_CCWA = 19,
    ATS_REP_CSSI = 20,
    ATS_REP_CSSU = 21,
    ATS_REP_COLP = 22,
    ATS_REP_CUSD = 23,
};

// A report line belongs to the first row whose prefix occurs anywhere in it,
// so the order matters ("+CMTI" before "+CMT").
struct ats_report_row {
    ats_report_id id;
    const char *prefix;
};
inline constexpr ats_report_row ats_report_table[] = {
    {ATS_REP_BOOT, "^BOOT"},     {ATS_REP_CMTI, "+CMTI"},   {ATS_REP_CMT, "+CMT"},
    {ATS_REP_CDSI, "+CDSI"},     {ATS_REP_SMMEMFULL, "^SMMEMFULL"},
    {ATS_REP_RING, "RING"},      {ATS_REP_CONNECT, "CONNECT"},
    {ATS_REP_CLIP, "+CLIP"},     {ATS_REP_SRVST, "^SRVST"}, {ATS_REP_SIMST, "^SIMST"},
    {ATS_REP_MODE, "^MODE"},     {ATS_REP_RSSI, "^RSSI"},   {ATS_REP_DSFLOWRPT, "^DSFLOWRPT"},
    {ATS_REP_CREG, "+CREG"},     {ATS_REP_CEND, "^CEND"},   {ATS_REP_CONN, "^CONN"},
    {ATS_REP_CONF, "^CONF"},     {ATS_REP_ORIG, "^ORIG"},   {ATS_REP_EARST, "^EARST"},
    {ATS_REP_CCWA, "+CCWA"},     {ATS_REP_CSSI, "+CSSI"},   {ATS_REP_CSSU, "+CSSU"},
    {ATS_REP_COLP, "+COLP"},     {ATS_REP_CUSD, "+CUSD"},
};

// The prefix of a report id, or nullptr outside the table.
const char *ats_report_prefix(int32_t id);

// The final-result look-up: true with the status when the line is one.
bool ats_match_final_result(const char *line, int32_t *code);
// The report classifier: true when the line is a report line.  A line with
// the prompt '>' is one without an id; a line that starts with '^' or '+' or
// holds "RING" or "CONNECT" is one, with the id of its first table row or
// ATS_REP_NONE.  Both look at the first 2047 characters only.
bool ats_match_report(const char *line, int32_t *id);
