// Call and SIM reports parsed into their records, and the voice events built from them.
#include "tessard/state/call_events.h"

#include <cstring>

#include "tessard/core/at_tables.h"
#include "tessard/platform/atshared.h"
#include "tessard/platform/vgputil.h"

namespace tessard {
namespace {

// How a named field lands in its record.
enum class field_kind : uint8_t {
    byte,    // the low 8 bits of the decimal value
    word,    // the decimal value, 32 bits in host byte order
    number,  // text, cut to 31 characters and terminated
};

struct field_row {
    const char *name;
    std::size_t offset;
    field_kind kind;
};

// One row per report: its event type, the bytes of its record that the
// event carries from offset 4, and its fields.
struct call_report_row {
    ats_report_id id;
    ats_event_type event;
    std::size_t copy_size;
    field_row fields[4];
};

constexpr call_report_row call_reports[] = {
    {ATS_REP_CLIP, ATS_EVT_CLIP, sizeof(clip_record),
     {{"call_type", offsetof(clip_record, call_type), field_kind::byte},
      {"cli_validity", offsetof(clip_record, cli_validity), field_kind::byte},
      {"call_num", offsetof(clip_record, call_num), field_kind::number}}},
    {ATS_REP_SIMST, ATS_EVT_SIMST, sizeof(call_record),
     {{"sim_state", offsetof(call_record, first), field_kind::byte},
      {"lock_state", offsetof(call_record, second), field_kind::byte}}},
    {ATS_REP_CEND, ATS_EVT_CEND, sizeof(cend_record),
     {{"call_id", offsetof(cend_record, call_id), field_kind::byte},
      {"duration", offsetof(cend_record, duration), field_kind::word},
      {"end_status", offsetof(cend_record, end_status), field_kind::byte},
      {"cc_cause", offsetof(cend_record, cc_cause), field_kind::byte}}},
    {ATS_REP_CONN, ATS_EVT_CONN, sizeof(call_record),
     {{"call_id", offsetof(call_record, first), field_kind::byte},
      {"call_type", offsetof(call_record, second), field_kind::byte}}},
    {ATS_REP_CONF, ATS_EVT_CONF, sizeof(call_record),
     {{"call_id", offsetof(call_record, first), field_kind::byte}}},
    {ATS_REP_ORIG, ATS_EVT_ORIG, sizeof(call_record),
     {{"call_id", offsetof(call_record, first), field_kind::byte},
      {"call_type", offsetof(call_record, second), field_kind::byte}}},
    {ATS_REP_CCWA, ATS_EVT_CCWA, sizeof(ccwa_record),
     {{"number", offsetof(ccwa_record, number), field_kind::number},
      {"type", offsetof(ccwa_record, type), field_kind::byte},
      {"class", offsetof(ccwa_record, call_class), field_kind::byte}}},
    {ATS_REP_CSSI, ATS_EVT_CSSI, sizeof(cssn_record),
     {{"code1", offsetof(cssn_record, code), field_kind::byte}}},
    {ATS_REP_CSSU, ATS_EVT_CSSU, sizeof(cssn_record),
     {{"code2", offsetof(cssn_record, code), field_kind::byte}}},
};

static_assert(call_record_max <= ATS_EVENT_TEXT_SIZE);

const call_report_row *find_call_report(int32_t id)
{
    for (const call_report_row &row : call_reports) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// The decimal value as atoi reads it (leading blanks, a sign, digits),
// taken modulo 2^32 so that no text can overflow it.
uint32_t decimal_u32(const char *text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + static_cast<uint32_t>(*text - '0');
    return negative ? 0u - value : value;
}

void store_field(uint8_t *record, const field_row &field, const char *value)
{
    switch (field.kind) {
    case field_kind::byte:
        record[field.offset] = static_cast<uint8_t>(decimal_u32(value) & 0xffu);
        return;
    case field_kind::word: {
        const uint32_t v = decimal_u32(value);
        std::memcpy(record + field.offset, &v, sizeof v);
        return;
    }
    case field_kind::number: {
        char *dst = reinterpret_cast<char *>(record + field.offset);
        const std::size_t n = strnlen(value, call_number_size - 1);
        std::memset(dst, 0, call_number_size);
        std::memcpy(dst, value, n);
        return;
    }
    }
}

// The report's parser: its named fields into `record`; false when the line
// yields no fields.  A later field of the same name overwrites an earlier one.
bool parse_call_report(const call_report_row &row, const char *line, uint8_t *record)
{
    at_cmd_node *head = nullptr;
    if (at_cmd_parse(&head, ats_report_prefix(row.id), line, 0, 3) != 0 || head == nullptr) {
        free_at_cmd(head);
        return false;
    }
    for (const at_cmd_node *node = head; node != nullptr; node = node->next) {
        if (node->value == nullptr)
            continue;
        for (const field_row &field : row.fields) {
            if (field.name != nullptr && safe_strcmp(node->name, field.name) == 0)
                store_field(record, field, node->value);
        }
    }
    record[0] = 1;
    record[1] = 0;
    free_at_cmd(head);
    return true;
}

}  // namespace

bool build_call_event(const char *line, int32_t id, ats_event_msg &event)
{
    std::memset(&event, 0, sizeof event);
    if (line == nullptr)
        return false;
    if (id == ATS_REP_RING) {
        event.mtype = ATS_EVT_RING;
        event.data[0] = 1;
        event.data[1] = 0;
        return true;
    }
    const call_report_row *row = find_call_report(id);
    if (row == nullptr)
        return false;
    event.mtype = row->event;
    uint8_t record[call_record_max] = {};
    if (!parse_call_report(*row, line, record))
        return false;
    std::memcpy(event.data, record, row->copy_size);
    return true;
}

}  // namespace tessard
