// The configuration file: sections, values, the option look-up with its user,
// group and directory precedence, the SIGHUP re-read and UMASK.
//
// Input: the file's bytes.  The look-ups run as a user "ftp" of group 0, in a
// scratch directory that directory sections may name.
#include <sys/stat.h>

#include <cstring>

#include "corvad/base/config.h"
#include "corvad/base/config_options.h"
#include "corvad/base/session_state.h"
#include "corvad/base/text.h"
#include "fuzz_support.h"

namespace {

constexpr const char *options[] = {
    "PORT", "HELLO_STRING", "QUIT_MSG", "XFERBUFSIZE", "DATA_TIMEOUT", "CONTROL_TIMEOUT",
    "USERLIMIT_GLOBAL", "USERLIMIT_SINGLEUSER", "USERLIMIT_HOST", "DENY_LOGIN", "XFER_DELAY",
    "GZ_UPLOAD", "UMASK", "ALLOWCOMMAND_DELE", "ROOTDIR", "HIDE_GROUP", "FILE_AUTH",
    "ANONYMOUS_ROOT", "SHOW_NONREADABLE_FILES", "LOGFILE", "",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &dir = fuzz::scratch_dir();
    if (chdir(dir.c_str()) != 0)
        abort();
    configpath = fuzz::scratch_file("corvad.conf", fuzz::text(data, size));
    config_init();
    for (int known = 0; known < 2; ++known) {
        login.userinfo_set = known;
        strcpy(login.user, "ftp");
        login.userinfo = account_record{};
        for (const char *option : options) {
            const char *value = config_getoption(option);
            if (value == nullptr)
                abort();
            (void)option_number(value, 10);
            (void)option_number(value, 8);
        }
        // Every option as the program reads it, through its row.
        for (const option_row &row : config_option_rows()) {
            if (option_text(row.id) == nullptr)
                abort();
            const char *value = config_getoption(row.name);
            (void)option_switch_value(row, value);
            (void)option_number_value(row, value, option_read::start);
            (void)option_number_value(row, value, option_read::reread);
        }
    }
    Reread_Config_File();
    new_umask();
    umask(022);
    config_end();
    return 0;
}
