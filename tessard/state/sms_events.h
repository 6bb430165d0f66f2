// Short-message arrivals for the SMS program, their list, and the check of the full SIM message storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tessard/core/at_records.h"

// A "+CMTI" (id 1) or "+CDSI" (id 3) line: the storage and index go on the
// pending-arrival list and the SMS program is sent signal 48.  0 when it was
// signalled; -1 when an argument is missing, the id is another, the line
// lacks its storage or index, or the SMS program's pid cannot be read.
int ats_sms_arrival(const char *line, int32_t *status, int32_t id);

// The report query of kind 0: the list into the request's response view
// (status 2) and the list emptied, or status 5 when it is empty.  0, or -1
// when an argument is missing.
int ats_sms_list_reply(ats_cmd_msg *req, int32_t *status);

// The check of a stored "^SMMEMFULL" report before a query reads it: when
// the report names the SIM storage, "AT+CPMS?" asks the card, and the slot is
// cleared when the SIM storage has room again.  0, or -1 when the storage
// query failed (the slot then stays).
int ats_check_smmemfull(ats_rsp_body *slot);

namespace tessard {

// The signal that tells the SMS program of new arrivals.
constexpr int sms_arrival_signal = 48;

// The list holds at most this many characters; an entry is appended only
// while it is shorter than sms_list_append_below.
constexpr std::size_t sms_list_max = 2048;
constexpr std::size_t sms_list_append_below = 2041;
constexpr std::size_t sms_field_max = 4;  // characters of a storage or an index

// The storage and index of an arrival line ("mem", "index"), each cut to 4
// characters; false when either is missing.
struct sms_arrival {
    char mem[sms_field_max + 1];
    char index[sms_field_max + 1];
};
bool parse_sms_arrival(const char *line, int32_t id, sms_arrival &out);

// Appends "MEM,INDEX;" to the list text in `list` (sms_list_max + 1 bytes)
// while it is shorter than sms_list_append_below; true when appended.
bool sms_list_append(char *list, const sms_arrival &entry);

// The decoded "AT+CPMS?" answer: the name, used count and capacity of the
// three storages, each a text of at most 4 characters.
struct sms_storage {
    char mem1[5], used1[5], total1[5];
    char mem2[5], used2[5], total2[5];
    char mem3[5], used3[5], total3[5];
    char spare[7];
};
static_assert(sizeof(sms_storage) == 52);
// False when the answer holds no "+CPMS:" fields.
bool parse_sms_storage(const char *answer, sms_storage &out);
// True when the answer says the SIM storage ("SM" first) has room.
bool sim_storage_has_room(const sms_storage &storage);

}  // namespace tessard
