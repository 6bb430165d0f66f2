// The SITE sub-commands CHMOD and CHOWN.
#include "corvad/protocol/site_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "corvad/base/control.h"
#include "corvad/base/log.h"
#include "corvad/base/reply_texts.h"
#include "corvad/base/session_state.h"
#include "corvad/protocol/accounts.h"
#include "corvad/protocol/file_commands.h"
#include "corvad/protocol/paths.h"

namespace {

// An octal mode of at most the twelve permission bits (leading zeros
// allowed); none for anything else.
std::optional<mode_t> octal_mask(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    mode_t mask = 0;
    for (char c : text) {
        if (c < '0' || c > '7')
            return std::nullopt;
        mask = mask * 8 + static_cast<mode_t>(c - '0');
        if (mask > 07777)
            return std::nullopt;
    }
    return mask;
}

// A user or group id: a number (decimal, hexadecimal after 0x, octal after a
// leading 0) when the text starts with a digit, else the name's number in the
// account file.  None when it names nothing; (id_t)-1, which chown reads as
// "unchanged", is no valid id either.
std::optional<id_t> account_id(const std::string &text, FILE *file)
{
    long long id;
    if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        errno = 0;
        id = std::strtoll(text.c_str(), nullptr, 0);
        if (errno != 0)
            return std::nullopt;
    } else {
        id = mygetpwnam(text, file);
    }
    if (id < 0 || id >= static_cast<long long>(static_cast<id_t>(-1)))
        return std::nullopt;
    return static_cast<id_t>(id);
}

}  // namespace

void site_chmod(char *argument)
{
    const char *blank = std::strchr(argument, ' ');
    if (blank == nullptr) {
        control_printf(REPLY_NEGATIVE, reply_text::SITE_CHMOD_USAGE);
        return;
    }
    std::string path = corvad_cwd_mappath(blank + 1);
    if (path.empty()) {
        control_printf(REPLY_NEGATIVE, "550: An error occured on the server trying to CHMOD.");
        return;
    }
    // A mask that is no octal number changes nothing.
    std::optional<mode_t> mask = octal_mask(std::string_view(argument, blank - argument));
    if (!mask) {
        control_printf(REPLY_NEGATIVE, reply_text::SITE_CHMOD_USAGE);
        return;
    }
    // A set-id file made by a session that runs as root (a FILE_AUTH user
    // without FILE_AUTH_USER) is a root shell for whoever can run it.
    if (*mask & (S_ISUID | S_ISGID)) {
        control_printf(REPLY_NEGATIVE, "550 Error: set-user-id and set-group-id modes are not allowed.");
        return;
    }
    run_write_script(opts.pre_write_script, path);
    if (chmod(path.c_str(), *mask) != 0) {
        control_printf(REPLY_NEGATIVE, reply_text::FILE_ERROR, strerror(errno));
    } else {
        corvad_log("Changed permissions of '%s' to '%o'.\n", path.c_str(), *mask);
        control_printf(REPLY_POSITIVE, "200 CHMOD successful.");
    }
    run_write_script(opts.post_write_script, path);
}

void site_chown(char *argument)
{
    std::string_view text = argument;
    std::string_view::size_type blank = text.find(' ');
    std::string_view owner = text.substr(0, blank);
    std::string_view file_name;
    if (blank != std::string_view::npos) {
        file_name = text.substr(blank);
        file_name.remove_prefix(std::min(file_name.size(), file_name.find_first_not_of(' ')));
        file_name = file_name.substr(0, file_name.find(' '));
    }
    // Without a file name, or with an empty user part, nothing is changed.
    std::string_view::size_type dot = owner.find('.');
    std::string user_part(owner.substr(0, dot));
    std::string group_part(dot == std::string_view::npos ? std::string_view() : owner.substr(dot + 1));
    if (file_name.empty() || user_part.empty()) {
        control_printf(REPLY_NEGATIVE, "550 Usage: SITE CHOWN <owner>[.<group>] <filename>");
        return;
    }

    std::optional<id_t> uid = account_id(user_part, passwdfile);
    if (!uid) {
        control_printf(REPLY_NEGATIVE, "550 User '%s' not found.", user_part.c_str());
        return;
    }
    id_t gid = static_cast<id_t>(-1);  // an empty group leaves the group as it is
    if (!group_part.empty()) {
        std::optional<id_t> found = account_id(group_part, groupfile);
        if (!found) {
            control_printf(REPLY_NEGATIVE, "550 Group '%s' not found.", group_part.c_str());
            return;
        }
        gid = *found;
    }

    std::string path = corvad_cwd_mappath(file_name);
    if (path.empty()) {
        control_printf(REPLY_NEGATIVE, reply_text::FILE_ERROR, strerror(errno));
        return;
    }
    run_write_script(opts.pre_write_script, path);
    if (chown(path.c_str(), *uid, gid) != 0) {
        control_printf(REPLY_NEGATIVE, reply_text::FILE_ERROR, strerror(errno));
    } else {
        corvad_log("Changed owner of '%s' to UID %i GID %i.\n", std::string(file_name).c_str(),
                   static_cast<int>(*uid), static_cast<int>(gid));
        control_printf(REPLY_POSITIVE, "200 CHOWN successful.");
    }
    run_write_script(opts.post_write_script, path);
}
