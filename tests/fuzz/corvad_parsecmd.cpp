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
    login.state = session_state::connected;
    login.user[0] = '\0';
    login.userinfo = account_record{};
    login.userinfo_set = false;
    xfer.xfer_type = transfer_type::TYPE_BINARY;
    xfer.rest_offset = 0;
    xfer.epsv_all = false;
    xfer.eprt_family = 0;
    if (chdir(fuzz::tree().c_str()) != 0)
        abort();
    corvad_cwd_init();
}

void close_data()
{
    xfer.pasvsock.reset();
    xfer.sock.reset();
    xfer.pasv_mode = false;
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
    conn.socktype = AF_INET;
    opts.control_timeout = 300;
    opts.data_timeout = 100;
    opts.xfer_bufsize = 4096;
    (void)fuzz::tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    reset_session();
    login.state = static_cast<session_state>(fuzz::take_byte(rest) % 4);
    {
        fuzz::as_tree_user unprivileged;
        while (!rest.empty()) {
            const std::string_view piece = fuzz::take_line(rest).substr(0, LINE_MAX_BYTES - 1);
            std::vector<char> line(piece.begin(), piece.end());
            line.push_back('\0');
            const int refused = parsecmd(line.data());
            if (refused != 0 && refused != 1)
                abort();
            if (login.state < session_state::connected || login.state > session_state::rename_pending)
                abort();
            close_data();
        }
    }
    fuzz::tree_restore();
    return 0;
}
