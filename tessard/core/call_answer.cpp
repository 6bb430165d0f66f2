// The call answer: "ATA" through the transport and the result file for the voice program.
#include "tessard/core/call_answer.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/gateway_root.h"
#include "tessard/core/at_transport.h"

namespace {

constexpr const char *RESULT_FILE = "/var/voice/cmdResult";

} // namespace

int ats_report_ata_result(const char *text)
{
    const std::string path = gw::root_path(RESULT_FILE);
    std::FILE *f = std::fopen(path.c_str(), "we");
    if (f == nullptr) {
        std::fprintf(stderr, "[%16s: %4d]:Open %s file fail\n", "ats_report_ata_result", 784,
                     path.c_str());
        return -1;
    }
    const std::size_t len = std::strlen(text);
    const bool written = std::fwrite(text, 1, len, f) == len;
    const bool closed = std::fclose(f) == 0;
    return written && closed ? 0 : -1;
}

int ats_set_ata(int *err)
{
    *err = 0;
    ats_cmd_msg msg;
    ats_cmd_msg_init(msg, "ATA", "ATA", 30);
    if (at_send_normal_cmd_msg(&msg, err) == 0) {
        (void)ats_report_ata_result("OK");
        return 0;
    }
    (void)ats_report_ata_result("ERROR");
    // 825 and 849 (below) are part of the diagnostic texts as the gateway
    // knows them, not this file's line numbers: they stay when code moves and
    // must not become __LINE__.
    std::fprintf(stderr, "[%16s: %4d]:ats_set_ata send msg fail\n", "ats_set_ata", 825);
    return -1;
}

void at_ata_handle()
{
    int err = 0;
    if (ats_set_ata(&err) != 0)
        std::fprintf(stderr, "[%16s: %4d]:at_ata_handle ats_set_ata fail\n", "at_ata_handle", 849);
}
