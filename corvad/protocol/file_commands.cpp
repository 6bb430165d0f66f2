// Commands on names and directories: PWD, CWD, CDUP, MKD, RMD, DELE, RNFR,
// RNTO, SIZE, MDTM and STAT.
#include "corvad/protocol/file_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "corvad/base/control.h"
#include "corvad/base/log.h"
#include "corvad/base/reply_texts.h"
#include "corvad/base/run_script.h"
#include "corvad/base/session_state.h"
#include "corvad/base/text.h"
#include "corvad/protocol/listing.h"
#include "corvad/protocol/paths.h"

std::string rnfr_name;

void run_write_script(const std::string &script, const std::string &path)
{
    if (!script.empty())
        run_script(script.c_str(), path.c_str());
}

namespace {

void pre_write(const std::string &path)
{
    run_write_script(opts.pre_write_script, path);
}

void post_write(const std::string &path)
{
    run_write_script(opts.post_write_script, path);
}

// A failure that may pass when the client tries again (the system was busy or
// short of memory for a moment) is answered 450; every other one is
// permanent, 550, so that clients do not retry a missing file for ever.
int failure_code(int error)
{
    switch (error) {
    case EAGAIN:
    case EBUSY:
    case ENOMEM:
    case EINTR:
        return 450;
    default:
        return 550;
    }
}

void reply_failure(int error)
{
    control_printf(REPLY_NEGATIVE, "%d Error: %s.", failure_code(error), strerror(error));
}

constexpr const char *usb_rename_refusal =
    "550 Error:\tOnly support to rename file(or directory) in USB storage .";

void end_rename()
{
    rnfr_name.clear();
    login.state = session_state::logged_in;
}

}  // namespace

void command_pwd(char *)
{
    control_printf(REPLY_POSITIVE, "257 \"%s\" is the current working directory.", cwd_path.c_str());
}

void command_cwd(char *argument)
{
    int error = corvad_cwd_chdir(argument);
    if (error == 0) {
        corvad_log("Changed directory to '%s'.\n", argument);
        control_printf(REPLY_POSITIVE, reply_text::FILE_ACTION_OK);
        return;
    }
    corvad_log("Error: '%s' while changing directory to '%s'.\n", strerror(error), argument);
    reply_failure(error);
}

void command_cdup(char *)
{
    corvad_log("Changed directory to '..'.\n");
    corvad_cwd_chdir("..");
    control_printf(REPLY_POSITIVE, reply_text::FILE_ACTION_OK);
}

void command_dele(char *argument)
{
    std::string path = corvad_cwd_mappath(argument);
    if (path.empty()) {
        reply_failure(errno);
        return;
    }
    pre_write(path);
    if (unlink(path.c_str()) == 0) {
        corvad_log("Deleted file '%s'.\n", argument);
        control_printf(REPLY_POSITIVE, reply_text::OK);
    } else {
        const int error = errno;
        corvad_log("Error: '%s' while trying to delete file '%s'.\n", strerror(error), argument);
        reply_failure(error);
    }
    post_write(path);
}

void command_rmd(char *argument)
{
    std::string path = corvad_cwd_mappath(argument);
    if (path.empty()) {
        reply_failure(errno);
        return;
    }
    pre_write(path);
    if (rmdir(path.c_str()) == 0) {
        corvad_log("Removed directory '%s'.\n", argument);
        control_printf(REPLY_POSITIVE, reply_text::FILE_ACTION_OK);
    } else {
        const int error = errno;
        corvad_log("Error: '%s' while trying to remove directory '%s'.\n", strerror(error), argument);
        reply_failure(error);
    }
    post_write(path);
}

void command_mkd(char *argument)
{
    std::string path = corvad_cwd_mappath(argument);
    if (path.empty()) {
        reply_failure(errno);
        return;
    }
    trim_filename(path);
    const bool allowed = !proc.iCheckMemCreate || is_usb_path(path);
    pre_write(path);
    if (!allowed) {
        corvad_log("Error: '%s' while trying to create directory '%s'.\n", strerror(errno),
                   argument);
        control_printf(REPLY_NEGATIVE,
                       "550 Error: Only support create directory in USB storage (directory "
                       "beginning with %s).",
                       "usb");
    } else if (mkdir(path.c_str(), 0755) != 0) {
        const int error = errno;
        corvad_log("Error: '%s' while trying to create directory '%s'.\n", strerror(error), argument);
        reply_failure(error);
    } else {
        corvad_log("Created directory '%s'.\n", argument);
        control_printf(REPLY_POSITIVE, "257 \"%s\" has been created.", argument);
    }
    post_write(path);
}

void command_rnfr(char *argument)
{
    std::string path = corvad_cwd_mappath(argument);
    if (path.empty()) {
        reply_failure(errno);
        return;
    }
    if (proc.iCheckMemCreate && !is_usb_path(path)) {
        control_printf(REPLY_NEGATIVE, "%s", usb_rename_refusal);
        return;
    }
    if (!can_open_for_reading(path.c_str())) {
        reply_failure(errno);
        return;
    }
    rnfr_name = std::move(path);
    login.state = session_state::rename_pending;
    control_printf(REPLY_POSITIVE, "350 File exists, ready for destination name");
}

void command_rnto(char *argument)
{
    std::string mapped = corvad_cwd_mappath(argument);
    if (mapped.empty()) {
        reply_failure(errno);
        end_rename();
        return;
    }
    std::string target = mapped;
    trim_filename(target);
    // An absolute target is taken like a relative one, also inside a
    // subdirectory (lftp's "mv /a/x /a/y"): the mapping alone places it.
    // With the USB-storage rule on, a rename must not move an entry out of
    // USB storage, whichever way the target is written.
    if (proc.iCheckMemCreate && !is_usb_path(target)) {
        control_printf(REPLY_NEGATIVE, "%s", usb_rename_refusal);
        end_rename();
        return;
    }
    // Any existing entry counts, also one the user cannot read and a
    // dangling link: rename would replace it silently.
    struct stat st;
    if (target != rnfr_name && lstat(target.c_str(), &st) == 0) {
        control_printf(REPLY_NEGATIVE, "550 Error: file exists.");
        end_rename();
        return;
    }
    pre_write(target);
    if (rename(rnfr_name.c_str(), target.c_str()) != 0) {
        const int error = errno;
        corvad_log("Error: '%s' while trying to rename '%s' to '%s'.\n", strerror(error),
                   rnfr_name.c_str(), mapped.c_str());
        reply_failure(error);
    } else {
        corvad_log("Successfully renamed '%s' to '%s'.\n", rnfr_name.c_str(), mapped.c_str());
        control_printf(REPLY_POSITIVE, reply_text::FILE_ACTION_OK);
    }
    post_write(target);
    end_rename();
}

void command_size(char *argument)
{
    std::string path = corvad_cwd_mappath(argument);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        control_printf(REPLY_NEGATIVE, reply_text::FILE_ERROR, strerror(errno));
        return;
    }
    control_printf(REPLY_POSITIVE, "213 %llu", static_cast<unsigned long long>(st.st_size));
}

void command_mdtm(char *argument)
{
    std::string path = corvad_cwd_mappath(argument);
    struct stat st;
    struct tm t {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || gmtime_r(&st.st_mtime, &t) == nullptr) {
        control_printf(REPLY_NEGATIVE, "550 Error while determining the modification time: %s",
                       strerror(errno));
        return;
    }
    control_printf(REPLY_POSITIVE, "213 %04i%02i%02i%02i%02i%02i", t.tm_year + 1900, t.tm_mon + 1,
                   t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// The listing line goes straight to the control connection: control bytes
// of a name, a link target or an account name would forge replies there, so
// they show as '?'; only the line's own end stays.
void command_stat(char *argument)
{
    control_printf(REPLY_POSITIVE, "213-Status of %s:", mask_control_bytes(argument).c_str());
    std::string path = corvad_cwd_mappath(argument);
    char *text = nullptr;
    size_t length = 0;
    if (FILE *out = open_memstream(&text, &length)) {
        if (path.empty())
            fprintf(out, reply_text::STAT_ERROR_LINE, strerror(ENOMEM));
        else
            corvad_stat(path, out);
        fclose(out);
        const std::string_view line(text, length);
        const size_t end = line.ends_with("\r\n") ? 2 : line.ends_with('\n') ? 1 : 0;
        const std::string shown =
            mask_control_bytes(line.substr(0, line.size() - end)) + std::string(line.substr(line.size() - end));
        control_write(shown.data(), shown.size());
        free(text);
    }
    control_printf(REPLY_POSITIVE, "213 End of Status.");
}
