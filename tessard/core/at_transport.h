// The serial AT transport: one command written to the card's AT port and its answer collected.
#pragma once

#include <cstdint>

#include "tessard/core/at_records.h"

// Every function that talks to the card takes the error out-parameter of
// daemon_state.h (0, an errno, or ATS_ERR_TIMEOUT).

extern "C" {
// Sends the record's command and collects the answer until a final result or
// the time-out (the record's time-out becomes the one used: see
// ats_wait_limit).  Returns 0 when the final result was "OK", else -1; the
// record's status and response text hold the outcome.  Commands holding
// "+CMGL", records of a file mode other than 0 and 1, and file-mode records
// whose response-file name is unsafe or whose response directory /tmp/atrsp
// (made 0755 when missing) is a link or not the daemon's own, are refused
// with status 8 and never written.  A file-mode command whose response file
// cannot be opened or written still takes its answer up to its final result
// and then fails: status 5 instead of "OK", the card's status otherwise, and
// no file is left.
int at_send_normal_cmd_msg(ats_cmd_msg *msg, int *err);
// Sends `cmd` with match text `match` (time-out 3) and copies the 2160-byte
// response view into `rsp`: 0, or -1 (the command did not end in "OK"; `rsp`
// is then untouched).
int ats_common_set_at_cmd(const char *cmd, const char *match, ats_rsp_body *rsp);
// The sequence number of a new record: 1, 2, ..., 256, 0, 1, ...
int get_ats_report_seq(void);
}

// The counter of the current wait, advanced by the one-second tick.
extern volatile int g_wait_ticks;

// Fills `msg` as an ordinary command record: message type 5, request type 0,
// the next sequence number, the command and match texts (cut to their fields)
// and the time-out in ticks.
void ats_cmd_msg_init(ats_cmd_msg &msg, const char *cmd, const char *match, int32_t timeout);

// Fills the record's match-text copy from its match text (at most 99
// characters); the collector sorts lines by the copy.
void ats_copy_match(ats_cmd_msg &msg);

// The time-out a command record's wait really uses: 0 means
// ATS_DEFAULT_TIMEOUT, and none is longer than ATS_TIMEOUT_CAP.
int32_t ats_wait_limit(int32_t timeout);

// Readies the transport for a command about to be written: a partial line
// held from before is ended and sorted as a line of its own (after the lines
// still waiting in the ring), and the echo of the previous command is
// forgotten.  After a command that timed out, what the card still sends is
// first sorted as its own output until the card has been quiet for
// ATS_SETTLE_QUIET_MS (ATS_SETTLE_MAX_MS at most).  The senders below call
// it before their first write.
void ats_begin_command();

// Writes at most 510 characters of `text` and a CR to the AT port.  A port
// that takes no bytes for `timeout` ticks (capped as by ats_wait_limit)
// ends the write with the error ATS_ERR_TIMEOUT.  The line is remembered as
// the current command's: a response line equal to it is dropped as echo.
int ats_write_cmd(const char *text, int32_t timeout, int *err);
// The two-write send of SMS send and write commands: the text before the
// first CR, then the text after it, then the collection.
int ats_send_two_part(ats_cmd_msg *msg, int *err);
// The collector loop on the record's response view; 0 when it ended normally.
int ats_wait_response(ats_cmd_msg *msg, int *err);
// One read of the AT port into the ring: 0 (data added or read postponed),
// -1 (the read failed, for example interrupted by the tick), ENODEV (gone).
int ats_fill_stream();
// Sorts the ring's lines into the record: 0 when a final result ended the
// command, -1 when the ring ran dry or a line has no place to go (a file
// mode other than 0 and 1).  In file mode a data line the response file
// does not take is dropped and the command fails at its final result.
int ats_collect_lines(ats_cmd_msg *msg);
// Drains what the card has sent once, sorting every line (the main loop runs
// it when the port is readable).  Returns 0, or -1 with the error set.
int ats_report_drain(int *err);

// Sorts the lines already waiting in the ring without reading the port (a
// report that came in the same read as a final result).  Returns 0.
int ats_sort_waiting_lines();

// Empties the AT port's ring and forgets a partly received line and a
// command that timed out.
void ats_transport_reset();

// Report lines met while collecting go to this handler with their report id
// (ATS_REP_NONE when no row matched); `status` points to a scratch word whose
// value the transport ignores.  The daemon's entry installs the dispatcher;
// until then report lines are dropped.  A command that a report asks for is
// not sent from the handler: written while another command's answer is being
// read, it would take that answer's final result for its own; the dispatcher
// leaves it for the main loop (ats_run_report_work).
using ats_report_handler = int (*)(const char *line, int32_t id, int32_t *status);
void ats_set_report_handler(ats_report_handler handler);
// The handler that drops every report.
int ats_drop_report(const char *line, int32_t id, int32_t *status);
