// Pid files: the decimal pid and a line feed; an exclusive create refuses a live owner.
#include "tessard/platform/msgapi.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "common/unique_fd.h"

namespace {

// Reads at most `cap` - 1 bytes of a file; false when it cannot be read.
bool read_small(int fd, char *buf, std::size_t cap)
{
    const gw::read_result r = gw::read_all(fd, buf, cap - 1);
    buf[r.count] = '\0';
    return r.end != gw::read_end::failed;
}

// A positive decimal pid at the start of the text (blanks before it, a line
// end or the end after it), else -1.
int parse_pid(const char *text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    long long value = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 0x7fffffff)
            return -1;
    }
    if (p == text || value == 0 || (*p != '\0' && *p != '\n' && *p != '\r' && *p != ' '))
        return -1;
    return static_cast<int>(value);
}

std::string process_name(const std::string &pid)
{
    char buf[64] = "";
    const gw::unique_fd fd(open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.valid() && !read_small(fd.get(), buf, sizeof buf))
        buf[0] = '\0';
    return buf;
}

// Another live process of this program: it exists and, where the process
// table tells its name, has ours (a pid reused by another program after a
// restart does not count).
bool live_instance(int pid)
{
    if (pid <= 0 || pid == getpid())
        return false;
    if (kill(pid, 0) < 0 && errno != EPERM)
        return false;
    std::string theirs = process_name(std::to_string(pid));
    std::string ours = process_name("self");
    return theirs.empty() || ours.empty() || theirs == ours;
}

// Fails with errno `err`.
int fail(int err)
{
    errno = err;
    return -1;
}

}  // namespace

extern "C" int create_pid_file(const char *path, int exclusive)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const gw::unique_fd fd(open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid())
        return -1;
    // The lock makes the check and the write one step against a second
    // instance starting at the same moment; it ends when the file closes.
    while (flock(fd.get(), LOCK_EX) < 0) {
        if (errno != EINTR)
            return -1;
    }
    char old[32];
    if (exclusive != 0 && read_small(fd.get(), old, sizeof old) && live_instance(parse_pid(old)))
        return fail(EEXIST);
    char text[24];
    int len = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
    if (ftruncate(fd.get(), 0) != 0 || lseek(fd.get(), 0, SEEK_SET) != 0)
        return -1;
    if (!gw::write_all(fd.get(), text, static_cast<std::size_t>(len)))
        return -1;
    return 0;
}

extern "C" int get_pid(const char *path)
{
    if (path == nullptr)
        return -1;
    const gw::unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return -1;
    char text[32];
    return read_small(fd.get(), text, sizeof text) ? parse_pid(text) : -1;
}
