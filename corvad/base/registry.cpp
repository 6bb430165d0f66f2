// The session registry /var/run/corvadutmp: one 336-byte record per
// logged-in session, shared by all sessions and read by other tools.
#include "corvad/base/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/gateway_root.h"
#include "common/unique_fd.h"
#include "corvad/base/control.h"
#include "corvad/base/log.h"
#include "corvad/base/session_state.h"

namespace {

constexpr long RECORD_SIZE = sizeof(corvadutmp_record);

int corvadutmp = -1;
long utmp_slot_offset = -1;

std::string registry_path()
{
    return gw::root_path("/var/run/corvadutmp");
}

bool read_record(int fd, long index, corvadutmp_record *record)
{
    ssize_t got;
    do
        got = pread(fd, record, RECORD_SIZE, index * RECORD_SIZE);
    while (got < 0 && errno == EINTR);
    return got == RECORD_SIZE;
}

void write_record(int fd, long offset, const corvadutmp_record &record)
{
    ssize_t put;
    do
        put = pwrite(fd, &record, RECORD_SIZE, offset);
    while (put < 0 && errno == EINTR);
}

void lock(int fd, int operation)
{
    while (flock(fd, operation) != 0 && errno == EINTR) {
    }
}

// A session holds a write lock (fcntl, which the whole-file flock does not
// touch) on its own record for its life.  The kernel drops the lock when the
// process ends in any way, so a record of a killed session shows no holder.
struct flock record_range(short type, long index)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = index * RECORD_SIZE;
    range.l_len = RECORD_SIZE;
    return range;
}

bool lock_record(int fd, long index)
{
    struct flock range = record_range(F_WRLCK, index);
    int result;
    do
        result = fcntl(fd, F_SETLK, &range);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// The process that holds a lock on record `index`, or 0 when none does.  A
// process never sees its own locks this way.
pid_t record_holder(int fd, long index)
{
    struct flock range = record_range(F_WRLCK, index);
    if (fcntl(fd, F_GETLK, &range) != 0 || range.l_type == F_UNLCK)
        return 0;
    return range.l_pid;
}

// In use, and its session is alive: the record's pid holds its lock (or the
// record is this session's own).
bool record_live(int fd, long index, const corvadutmp_record &record)
{
    if (!record.in_use)
        return false;
    if (index * RECORD_SIZE == utmp_slot_offset && record.pid == static_cast<int32_t>(getpid()))
        return true;
    return record_holder(fd, index) == static_cast<pid_t>(record.pid);
}

}  // namespace

void corvadutmp_init()
{
    const std::string path = registry_path();
    corvadutmp = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (corvadutmp < 0) {
        corvad_log("Could not open log file %s.", path.c_str());
        control_printf(REPLY_NEGATIVE,
                       "421-Could not open file %s\r\n421 Server disabled for security reasons.",
                       path.c_str());
        exit(1);
    }
}

void corvadutmp_log(uint8_t logged_in)
{
    if (corvadutmp < 0)
        return;
    corvadutmp_record record;
    memset(&record, 0, sizeof record);
    record.pid = static_cast<int32_t>(getpid());
    if (logged_in) {
        record.in_use = 1;
        strncpy(record.username, login.user, sizeof record.username);
        // The host name fills the field without a terminator when it is long.
        memcpy(record.hostname, conn.remotehostname.data(),
               std::min(conn.remotehostname.size(), sizeof record.hostname));
        // The scan for a free record and the write that takes it are one
        // step.  A record left in use by a session that was killed is free.
        lock(corvadutmp, LOCK_EX);
        corvadutmp_record probe;
        long index = 0;
        while (read_record(corvadutmp, index, &probe) &&
               (record_live(corvadutmp, index, probe) || !lock_record(corvadutmp, index)))
            ++index;
        // Past the end: the appended record is locked before it is written,
        // so that no reader sees it in use without its holder.
        if (!read_record(corvadutmp, index, &probe))
            lock_record(corvadutmp, index);
        utmp_slot_offset = index * RECORD_SIZE;
        record.login_time = static_cast<int32_t>(time(nullptr));
        write_record(corvadutmp, utmp_slot_offset, record);
        lock(corvadutmp, LOCK_UN);
        return;
    }
    if (utmp_slot_offset < 0)
        return;
    record.login_time = static_cast<int32_t>(time(nullptr));
    write_record(corvadutmp, utmp_slot_offset, record);
}

void corvadutmp_end()
{
    if (corvadutmp < 0)
        return;
    if (utmp_slot_offset != -1)
        corvadutmp_log(0);
    close(corvadutmp);
    corvadutmp = -1;
}

namespace {

void zero_records(pid_t pid, bool only_in_use)
{
    // The session's own registry descriptor when it has one, else one of
    // this call's own.
    gw::unique_fd own;
    int fd = corvadutmp;
    if (fd < 0) {
        own.reset(open(registry_path().c_str(), O_RDWR | O_CLOEXEC));
        fd = own.get();
    }
    if (fd < 0)
        return;
    lock(fd, LOCK_EX);
    corvadutmp_record record;
    for (long index = 0; read_record(fd, index, &record); ++index) {
        if (record.pid == static_cast<int32_t>(pid) && (record.in_use || !only_in_use)) {
            memset(&record, 0, sizeof record);
            write_record(fd, index * RECORD_SIZE, record);
        }
    }
    lock(fd, LOCK_UN);
}

}  // namespace

void corvadutmp_remove_pid(pid_t pid)
{
    zero_records(pid, false);
}

void corvadutmp_clear_stale(pid_t pid)
{
    zero_records(pid, true);
}

int corvadutmp_pidexists(pid_t pid)
{
    corvadutmp_record record;
    for (long index = 0; corvadutmp_read(index, &record); ++index)
        if (record.pid == static_cast<int32_t>(pid) && corvadutmp_live(index, record))
            return 1;
    return 0;
}

int corvadutmp_usercount(const char *username)
{
    const bool all = strcmp(username, "*") == 0;
    int count = 0;
    corvadutmp_record record;
    for (long index = 0; corvadutmp_read(index, &record); ++index)
        if (corvadutmp_live(index, record) && (all || strncmp(record.username, username, sizeof record.username) == 0))
            ++count;
    return count;
}

bool corvadutmp_read(long index, corvadutmp_record *record)
{
    return corvadutmp >= 0 && read_record(corvadutmp, index, record);
}

bool corvadutmp_live(long index, const corvadutmp_record &record)
{
    return corvadutmp >= 0 && record_live(corvadutmp, index, record);
}
