// parsecmd: control lines dispatched in every session state, with the
// handlers they reach.
//
// Input: the first byte chooses the session state (its value modulo 4), the
// rest is control lines separated by LF.  The commands run in the fixed tree
// as its unprivileged owner.  What logs in or ends the process is switched
// off: PASS, QUIT, ADMIN_LOGIN, and the uploads, which end the session when
// their data connection fails.  No data connection can be made: the client
// address is nobody's and a passive listener is closed after each line.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "corvad/base/config.h"
#include "corvad/base/session_state.h"
#include "corvad/protocol/commands.h"
#include "corvad/protocol/paths.h"
#include "fuzz_support.h"
#include "fuzz_tree.h"

namespace {

// Longest line the control connection's reader hands out.
constexpr size_t LINE_MAX_BYTES = 1024;

void reset_session()
{
    state = STATE_CONNECTED;
    user[0] = '\0';
    userinfo = account_record{};
    userinfo_set = 0;
    xfer_type = TYPE_BINARY;
    rest_offset = 0;
    epsv_all = 0;
    eprt_family = 0;
    if (chdir(fuzz::tree().c_str()) != 0)
        abort();
    corvad_cwd_init();
}

void close_data()
{
    pasvsock.reset();
    sock.reset();
    pasv_mode = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    configpath = fuzz::scratch_file("parsecmd.conf",
                                    "global {\n"
                                    "  ALLOWCOMMAND_PASS=\"no\"\n"
                                    "  ALLOWCOMMAND_QUIT=\"no\"\n"
                                    "  ALLOWCOMMAND_ADMIN_LOGIN=\"no\"\n"
                                    "  ALLOWCOMMAND_STOR=\"no\"\n"
                                    "  ALLOWCOMMAND_APPE=\"no\"\n"
                                    "  ALLOWCOMMAND_MPUT=\"no\"\n"
                                    "  ALLOWCOMMAND_NOOP=\"No\"\n"
                                    "  XFERBUFSIZE=\"4096\"\n"
                                    "}\n"
                                    "user ftp {\n  ALLOWCOMMAND_SIZE=\"no\"\n}\n"
                                    "group @0 {\n  ALLOWCOMMAND_MDTM=\"no\"\n}\n");
    config_init();
    socktype = AF_INET;
    control_timeout = 300;
    data_timeout = 100;
    xfer_bufsize = 4096;
    (void)fuzz::tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    reset_session();
    state = fuzz::take_byte(rest) % 4;
    {
        fuzz::as_tree_user unprivileged;
        while (!rest.empty()) {
            const std::string_view piece = fuzz::take_line(rest).substr(0, LINE_MAX_BYTES - 1);
            std::vector<char> line(piece.begin(), piece.end());
            line.push_back('\0');
            const int refused = parsecmd(line.data());
            if (refused != 0 && refused != 1)
                abort();
            if (state < STATE_CONNECTED || state > STATE_RENAME)
                abort();
            close_data();
        }
    }
    fuzz::tree_restore();
    return 0;
}
