// The session directory and the mapping of client paths onto it, by text alone.
#include "corvad/protocol/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <utility>

#include "corvad/base/config.h"
#include "corvad/base/limits.h"
#include "corvad/base/log.h"
#include "corvad/base/session_state.h"

std::string cwd_path;
bool cwd_entered = false;

void mappath_component(std::string &path, std::string_view piece)
{
    if (piece == ".")
        return;
    if (piece == "..") {
        if (path == "/")
            return;
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        std::string::size_type slash = path.rfind('/');
        path.erase(slash == std::string::npos ? 0 : slash + 1);
        if (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (path.empty())
            path = "/";
        return;
    }
    if (path.empty() || path.back() != '/')
        path += '/';
    path += piece;
}

std::string corvad_cwd_mappath(std::string_view client)
{
    try {
        std::string path;
        path.reserve(client.size() + cwd_path.size() + 16);
        if (!client.empty() && client.front() == '/')
            path = "/";
        else
            path = cwd_path.empty() ? "/" : cwd_path;
        // Every piece counts, the one after the last '/' too, even when empty.
        for (;;) {
            std::string_view::size_type slash = client.find('/');
            mappath_component(path, client.substr(0, slash));
            if (slash == std::string_view::npos)
                break;
            client.remove_prefix(slash + 1);
        }
        return path;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return std::string();
    }
}

void corvad_cwd_init()
{
    char buf[PATH_MAX];
    cwd_entered = true;
    if (getcwd(buf, sizeof buf) != nullptr && buf[0] == '/') {
        cwd_path = buf;
        return;
    }
    // The directory cannot be named (too deep, or unreachable from the root):
    // start from the root so that the text and the process agree.  The root
    // can always be entered; were it not, "/" would still be the best text.
    int rc = chdir("/");
    (void)rc;
    cwd_path = "/";
}

void corvad_cwd_end()
{
    cwd_entered = false;
    cwd_path.clear();
    cwd_path.shrink_to_fit();
}

int corvad_cwd_chdir(std::string_view client)
{
    std::string path = corvad_cwd_mappath(client);
    if (path.empty())
        return errno;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return errno = ENOTDIR;
    // A directory that cannot be entered still becomes the session
    // directory: paths are mapped by text, and listings report what fails.
    cwd_entered = chdir(path.c_str()) == 0;
    // "50 directory to ..." is the line as the gateway's log has it, the 50
    // included: not a format slip to mend.
    if (!cwd_entered)
        corvad_log("%d directory to '%s'.\n", 50, path.c_str());
    cwd_path = std::move(path);
    // Directory sections of the configuration follow the working directory.
    new_umask();
    return 0;
}

void trim_filename(std::string &path)
{
    if (path.empty())
        return;
    std::string::size_type slash = path.rfind('/');
    std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
    std::string::size_type first = path.find_first_not_of(" \t", start);
    if (first == std::string::npos) {
        path.erase(start);
        return;
    }
    path.erase(start, first - start);
    path.erase(path.find_last_not_of(" \t") + 1);
}

bool usb_write_allowed(std::string_view home, std::string_view path)
{
    // The path as seen from outside the changed root, directory part only.
    std::string text;
    text.append(home.substr(0, USB_RULE_PATH_MAX));
    text.append(path.substr(0, USB_RULE_PATH_MAX - text.size()));
    std::string::size_type last = text.rfind('/');
    if (last == std::string::npos)
        return false;
    text.erase(last + 1);

    std::string::size_type usb = text.find("usb");
    if (usb == std::string::npos)
        return false;
    std::string::size_type p2 = text.find('/', 1);
    if (p2 == std::string::npos)
        return false;
    std::string::size_type p3 = text.find('/', p2 + 1);
    if (p3 == std::string::npos || usb >= p3)
        return false;
    if (home.size() > 5)
        return true;

    // A short home (such as /mnt) holds the storage devices themselves: the
    // device directory must be writable by group and others.
    std::string device = text.substr(p2, p3 - p2);
    struct stat st;
    if (stat(device.c_str(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == (S_IWGRP | S_IWOTH);
}

bool is_usb_path(std::string_view path)
{
    return usb_write_allowed(login.userinfo.dir, path);
}
