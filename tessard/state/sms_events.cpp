// Short-message arrivals for the SMS program, their list, and the check of the full SIM message storage.
#include "tessard/state/sms_events.h"

#include <csignal>
#include <cstring>
#include <string>

#include "common/gateway_root.h"
#include "tessard/core/at_tables.h"
#include "tessard/core/report_slots.h"
#include "tessard/core/text_scan.h"
#include "tessard/platform/atshared.h"
#include "tessard/platform/msgapi.h"
#include "tessard/platform/vgputil.h"
#include "tessard/state/card_command.h"

namespace tessard {
namespace {

constexpr const char *textor_pid_path = "/var/at/textor.pid";

// Copies at most `cap` - 1 characters of `src` into `dst` and terminates.
void copy_cut(char *dst, std::size_t cap, const char *src)
{
    const std::size_t n = strnlen(src, cap - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Maps a value name of the "+CPMS" answer to its text in sms_storage. Each value is cut to the
// size of mem1, so none of the nine fields may be smaller than that one.
struct storage_field {
    const char *name;
    std::size_t offset;
};
constexpr storage_field storage_fields[] = {
    {"mem1", offsetof(sms_storage, mem1)},     {"used1", offsetof(sms_storage, used1)},
    {"total1", offsetof(sms_storage, total1)}, {"mem2", offsetof(sms_storage, mem2)},
    {"used2", offsetof(sms_storage, used2)},   {"total2", offsetof(sms_storage, total2)},
    {"mem3", offsetof(sms_storage, mem3)},     {"used3", offsetof(sms_storage, used3)},
    {"total3", offsetof(sms_storage, total3)},
};

}  // namespace

bool parse_sms_arrival(const char *line, int32_t id, sms_arrival &out)
{
    // Cleared before any test, so the caller never reads stale bytes, whatever is returned. After
    // false, one of the two fields may still be filled.
    std::memset(&out, 0, sizeof out);
    const char *prefix = id == ATS_REP_CMTI ? "+CMTI" : id == ATS_REP_CDSI ? "+CDSI" : nullptr;
    if (line == nullptr || prefix == nullptr)
        return false;
    at_cmd_node *head = nullptr;
    bool have_mem = false;
    bool have_index = false;
    if (at_cmd_parse(&head, prefix, line, 0, 3) == 0) {
        for (const at_cmd_node *node = head; node != nullptr; node = node->next) {
            // A name without a value does not set its flag, so such a report ends up incomplete.
            if (node->value == nullptr)
                continue;
            if (safe_strcmp(node->name, "mem") == 0) {
                copy_cut(out.mem, sizeof out.mem, node->value);
                have_mem = true;
            } else if (safe_strcmp(node->name, "index") == 0) {
                copy_cut(out.index, sizeof out.index, node->value);
                have_index = true;
            }
        }
    }
    // Reached after a failed parse as well, so nodes built before the failure are released.
    free_at_cmd(head);
    return have_mem && have_index;
}

// Adds one entry as "mem,index;", for example "SM,3;". The list buffer must have sms_list_max + 1
// bytes.
bool sms_list_append(char *list, const sms_arrival &entry)
{
    list[sms_list_max] = '\0';
    // The length is tested once, before the four appends, so an entry is refused whole.
    // sms_list_append_below therefore has to stay below sms_list_max by at least the longest mem
    // and index plus the two separators.
    if (std::strlen(list) >= sms_list_append_below)
        return false;
    VGP_UTIL_StrCat(list, sms_list_max + 1, entry.mem);
    VGP_UTIL_StrCat(list, sms_list_max + 1, ",");
    VGP_UTIL_StrCat(list, sms_list_max + 1, entry.index);
    VGP_UTIL_StrCat(list, sms_list_max + 1, ";");
    return true;
}

// True means only that the answer held at least one node. Values it did not contain stay empty,
// and unknown names are ignored.
bool parse_sms_storage(const char *answer, sms_storage &out)
{
    std::memset(&out, 0, sizeof out);
    at_cmd_node *head = nullptr;
    if (answer == nullptr || at_cmd_parse(&head, "+CPMS", answer, 3, 0) != 0 || head == nullptr) {
        free_at_cmd(head);
        return false;
    }
    auto *bytes = reinterpret_cast<char *>(&out);
    for (const at_cmd_node *node = head; node != nullptr; node = node->next) {
        if (node->value == nullptr)
            continue;
        for (const storage_field &field : storage_fields) {
            if (safe_strcmp(node->name, field.name) == 0)
                copy_cut(bytes + field.offset, sizeof out.mem1, node->value);
        }
    }
    free_at_cmd(head);
    return true;
}

bool sim_storage_has_room(const sms_storage &storage)
{
    // Only the first storage counts, and an absent mem1 is empty and fails the comparison. The
    // counters are compared as numbers, since "9" would sort after "10" as text: 19 of 20 has
    // room, 20 of 20 has not.
    return std::strcmp(storage.mem1, "SM") == 0 &&
           leading_int(storage.used1) < leading_int(storage.total1);
}

}  // namespace tessard

int ats_sms_arrival(const char *line, int32_t *status, int32_t id)
{
    if (line == nullptr || status == nullptr)
        return -1;
    if (id != ATS_REP_CMTI && id != ATS_REP_CDSI)
        return -1;
    tessard::sms_arrival entry;
    const bool complete = tessard::parse_sms_arrival(line, id, entry);
    const std::string pid_path = gw::root_path(tessard::textor_pid_path);
    const int pid = get_pid(pid_path.c_str());
    // Without a running SMS program the arrival is not put on the list either, so nothing collects
    // there unread.
    if (pid <= 0 || !complete)
        return -1;
    // The entry is stored before the signal goes out, so the program finds it when it asks for the
    // list.
    ats_rsp_body *list = ats_report_slot(ATS_SLOT_SMS_LIST);
    // A full list loses the entry, but the SMS program still hears of it.
    (void)tessard::sms_list_append(list->text, entry);
    (void)kill(pid, tessard::sms_arrival_signal);
    return 0;
}

// Reading the list also empties it, so each stored entry is handed over once. *status is required
// but left unchanged; the outcome is in the reply's own status.
int ats_sms_list_reply(ats_cmd_msg *req, int32_t *status)
{
    if (req == nullptr || status == nullptr)
        return -1;
    ats_rsp_body reply;
    std::memset(&reply, 0, sizeof reply);
    ats_rsp_body *list = ats_report_slot(ATS_SLOT_SMS_LIST);
    list->text[tessard::sms_list_max] = '\0';
    if (list->text[0] != '\0') {
        // The terminator is not copied; the zeroed reply already supplies it.
        std::memcpy(reply.text, list->text, std::strlen(list->text));
        reply.status = ATS_RSP_OK;
        // Must follow the copy, since it wipes the text along with the rest of the slot.
        std::memset(list, 0, sizeof *list);
    } else {
        reply.status = ATS_RSP_ERROR;
    }
    req->rsp = reply;
    return 0;
}

// Drops a stored "storage full" report once the SIM has room again. ats_query_report copies the
// slot after this call, so a cleared slot reaches the requester as an all-zero reply. On -1 the
// report stays and is passed on unchanged.
int ats_check_smmemfull(ats_rsp_body *slot)
{
    if (slot == nullptr)
        return -1;
    slot->text[sizeof slot->text - 1] = '\0';
    // A report about another storage is left as it is, without asking the card.
    if (std::strstr(slot->text, "SMMEMFULL:\"SM\"") == nullptr)
        return 0;
    // A report that comes in while the card answers replaces the one
    // checked here; the answer says nothing about it, so it stays.
    const ats_rsp_body checked = *slot;
    ats_cmd_msg msg;
    int err = 0;
    if (!tessard::send_card_command(msg, "AT+CPMS?", "+CPMS", 30, &err))
        return -1;
    tessard::sms_storage storage;
    if (!tessard::parse_sms_storage(msg.rsp.text, storage))
        return -1;
    // With 20 of 20 used the report still holds and stays. With 19 of 20 it is cleared, provided
    // the slot still equals the copy taken before the command.
    if (tessard::sim_storage_has_room(storage) && std::memcmp(slot, &checked, sizeof checked) == 0)
        std::memset(slot, 0, sizeof *slot);
    return 0;
}
