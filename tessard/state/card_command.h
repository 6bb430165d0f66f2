// One command of the daemon's own to the card, and the text of its answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "tessard/core/at_records.h"
#include "tessard/core/at_transport.h"
#include "tessard/core/text_scan.h"

namespace tessard {

// Sends `cmd` as an ordinary command record with `match` and `timeout`
// (one-second ticks); true when the card ended it with "OK".  `msg` keeps
// the answer.
inline bool send_card_command(ats_cmd_msg &msg, const char *cmd, const char *match,
                              int32_t timeout, int *err)
{
    ats_cmd_msg_init(msg, cmd, match, timeout);
    return at_send_normal_cmd_msg(&msg, err) == 0;
}

// The response text of an answer, never beyond its field.
inline std::string_view answer_text(const ats_rsp_body &rsp)
{
    return c_text(rsp.text, sizeof rsp.text);
}

}  // namespace tessard
