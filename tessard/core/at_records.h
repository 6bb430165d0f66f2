// Wire layouts other programs read: the AT command record and the voice event message.
#pragma once

#include <cstddef>
#include <cstdint>

// The queue messages start with the System V message type, the platform's
// `long` (4 bytes on the gateway, 8 on a 64-bit host).  Documented byte offset
// N (N >= 4) of a message is offset N - 4 of the text after the type, on every
// platform; multi-byte fields are in host byte order.

// Message types of command records on the request and reply queues.
constexpr long ATS_MSG_CLIENT = 5;  // ordinary request, answered on the reply queue
constexpr long ATS_MSG_EVENT = 8;   // outcome announced as an event of type 1 instead
constexpr long ATS_MSG_INVALID = 9; // this type and above are dropped

// Request types (record offset 8).
enum ats_req_type : int32_t {
    ATS_REQ_SEND = 0,    // send the command text and collect the response
    ATS_REQ_COLLECT = 1, // collect only: drain what the card has sent
    ATS_REQ_QUERY = 2,   // copy a report slot into the response view
    ATS_REQ_STORE = 3,   // store the record's response view as a report
};

// Response status values (response view offset 0).
enum ats_rsp_status : int32_t {
    ATS_RSP_DEVICE_GONE = 0,
    ATS_RSP_TIMEOUT = 1,
    ATS_RSP_OK = 2,
    ATS_RSP_CME_ERROR = 3,
    ATS_RSP_CMS_ERROR = 4,
    ATS_RSP_ERROR = 5,
    ATS_RSP_NO_CARRIER = 6,
    ATS_RSP_NO_ANSWER = 7,
    ATS_RSP_NOT_SUPPORTED = 8, // also: refused or not written
    ATS_RSP_TOO_MANY_PARAMS = 9,
};

constexpr std::size_t ATS_CMD_TEXT_SIZE = 512;   // NUL-terminated command text
constexpr std::size_t ATS_CMD_SEND_MAX = 510;    // characters of it that reach the card
constexpr std::size_t ATS_MATCH_SIZE = 100;      // match text and its copy
constexpr std::size_t ATS_RSP_TEXT_SIZE = 2049;  // response text, terminator included
constexpr std::size_t ATS_RSP_TEXT_MAX = 2048;   // characters of response text
constexpr int32_t ATS_DEFAULT_TIMEOUT = 30;      // ticks, when a record says 0

// The response view: the 2160 bytes from record offset 32 on.  Report slots
// and callers that keep a response copy these bytes whole.
struct ats_rsp_body {
    int32_t status;                // ats_rsp_status
    char match[ATS_MATCH_SIZE];    // copy of the match text that the collector uses
    char text[ATS_RSP_TEXT_SIZE];  // response text
    char align[3];                 // zero
    int32_t trailer;               // 0 when the command was refused or not written
};

// The request view of the same bytes.
struct ats_cmd_request {
    char cmd[ATS_CMD_TEXT_SIZE];  // command text
    char match[ATS_MATCH_SIZE];   // text that marks the command's data lines
    char spare[1548];             // overlaid by the response view
};

// The AT command record: also, byte for byte, the request and reply message.
// The response view overlays the request view from offset 32 on, so the
// collector works on the match-text copy, never on the request's match text.
struct ats_cmd_msg {
    long mtype;           // ATS_MSG_CLIENT or ATS_MSG_EVENT
    int32_t pid;          // requester to wake with SIGUSR2 after the reply; 0 = none
    int32_t req_type;     // ats_req_type
    int32_t query_index;  // report-query kind; -1 in the report drain
    int32_t reserved;     // 0
    int32_t seq;          // from get_ats_report_seq
    int32_t file_mode;    // 1: data lines go to a file under /tmp/atrsp
    int32_t timeout;      // one-second ticks; 0 means 30
    union {
        ats_cmd_request req;
        ats_rsp_body rsp;
    };
};

// Bytes of a command record after the message type: the msgsnd/msgrcv size.
constexpr std::size_t ATS_CMD_MSG_TEXT_SIZE = 2188;

// The voice event message: a message type and 252 payload bytes, sent whole.
// Documented byte N of an event is data[N - 4].
constexpr std::size_t ATS_EVENT_TEXT_SIZE = 252;
struct ats_event_msg {
    long mtype;
    unsigned char data[ATS_EVENT_TEXT_SIZE];
};

// Event types on the voice event queue.
enum ats_event_type : long {
    ATS_EVT_CMD_RESULT = 1,
    ATS_EVT_RING = 2,
    ATS_EVT_CLIP = 3,
    ATS_EVT_ORIG = 4,
    ATS_EVT_CONF = 5,
    ATS_EVT_CONN = 6,
    ATS_EVT_CEND = 7,
    ATS_EVT_SERVICE_STATE = 8,
    ATS_EVT_SIMST = 9,
    ATS_EVT_CCWA = 10,
    ATS_EVT_CSSI = 11,
    ATS_EVT_CSSU = 12,
    ATS_EVT_CARD_STATE = 1026,
};

// Offsets of the documented layout, checked on every platform: the text that
// follows the type starts at documented offset 4.
#define ATS_MSG_AT(type, field, n) \
    static_assert(offsetof(type, field) == sizeof(long) + ((n) - 4), #field " moved")
ATS_MSG_AT(ats_cmd_msg, pid, 4);
ATS_MSG_AT(ats_cmd_msg, req_type, 8);
ATS_MSG_AT(ats_cmd_msg, query_index, 12);
ATS_MSG_AT(ats_cmd_msg, reserved, 16);
ATS_MSG_AT(ats_cmd_msg, seq, 20);
ATS_MSG_AT(ats_cmd_msg, file_mode, 24);
ATS_MSG_AT(ats_cmd_msg, timeout, 28);
ATS_MSG_AT(ats_cmd_msg, req.cmd, 32);
ATS_MSG_AT(ats_cmd_msg, req.match, 544);
ATS_MSG_AT(ats_cmd_msg, rsp, 32);
ATS_MSG_AT(ats_cmd_msg, rsp.status, 32);
ATS_MSG_AT(ats_cmd_msg, rsp.match, 36);
ATS_MSG_AT(ats_cmd_msg, rsp.text, 136);
ATS_MSG_AT(ats_cmd_msg, rsp.align, 2185);
ATS_MSG_AT(ats_cmd_msg, rsp.trailer, 2188);
ATS_MSG_AT(ats_event_msg, data, 4);
#undef ATS_MSG_AT

static_assert(offsetof(ats_rsp_body, match) == 4);
static_assert(offsetof(ats_rsp_body, text) == 104);
static_assert(offsetof(ats_rsp_body, align) == 2153);
static_assert(offsetof(ats_rsp_body, trailer) == 2156);
static_assert(sizeof(ats_rsp_body) == 2160);
static_assert(sizeof(ats_cmd_request) == sizeof(ats_rsp_body));
static_assert(offsetof(ats_cmd_msg, rsp) + sizeof(ats_rsp_body) - sizeof(long) ==
              ATS_CMD_MSG_TEXT_SIZE);
static_assert(sizeof(ats_cmd_msg) >= sizeof(long) + ATS_CMD_MSG_TEXT_SIZE);
static_assert(sizeof(ats_event_msg) >= sizeof(long) + ATS_EVENT_TEXT_SIZE);

// The gateway's 32-bit layout: exactly 2192 and 256 bytes.
static_assert(sizeof(long) != 4 || sizeof(ats_cmd_msg) == 2192, "command record is 2192 bytes");
static_assert(sizeof(long) != 4 || sizeof(ats_event_msg) == 256, "event message is 256 bytes");
