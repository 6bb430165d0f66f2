// Short messages: arrival lines into the pending list, the list's reply, and
// the storage answer of AT+CPMS?.
//
// Input: lines separated by LF; each is read as a "+CMTI" (even position) or
// "+CDSI" arrival and as a storage answer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessard/core/at_tables.h"
#include "tessard/state/sms_events.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // No SMS program: its pid file is not in the scratch root.
    setenv("GATEWAY_ROOT", fuzz::scratch_dir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    char list[tessard::sms_list_max + 1] = "";
    for (int n = 0; !rest.empty(); ++n) {
        const std::string line(fuzz::take_line(rest));
        const int32_t id = n % 2 ? ATS_REP_CDSI : ATS_REP_CMTI;
        tessard::sms_arrival entry;
        if (tessard::parse_sms_arrival(line.c_str(), id, entry)) {
            if (strlen(entry.mem) > tessard::sms_field_max || strlen(entry.index) > tessard::sms_field_max)
                abort();
            (void)tessard::sms_list_append(list, entry);
            if (strlen(list) > tessard::sms_list_max)
                abort();
        }
        int32_t status = 0;
        (void)ats_sms_arrival(line.c_str(), &status, id);
        tessard::sms_storage storage;
        memset(&storage, 0x7f, sizeof storage);
        if (tessard::parse_sms_storage(line.c_str(), storage)) {
            for (const char *field : {storage.mem1, storage.used1, storage.total1, storage.mem2,
                                      storage.used2, storage.total2, storage.mem3, storage.used3,
                                      storage.total3})
                if (!memchr(field, '\0', 5))
                    abort();
            (void)tessard::sim_storage_has_room(storage);
        }
    }
    ats_cmd_msg req;
    memset(&req, 0, sizeof req);
    int32_t status = 0;
    if (ats_sms_list_reply(&req, &status) != 0 || !memchr(req.rsp.text, '\0', sizeof req.rsp.text))
        abort();
    return 0;
}
