// The text log: a file named by LOGFILE, the system log, or nowhere.
#include "corvad/base/log.h"

#include <fcntl.h>
#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "corvad/base/control.h"
#include "corvad/base/session_state.h"
#include "corvad/base/statuslog.h"
#include "corvad/base/text.h"

namespace {

// Sends each text-log entry to a file, to the system log or nowhere. log_init and log_briefly
// choose the target through open_text_log, which records it in these two variables; corvad_log
// drops entries while neither is set, and log_end clears the choice.
FILE *logfile = nullptr;
bool use_syslog = false;

const char *program_name()
{
    return proc.global_argv && proc.global_argv[0] ? proc.global_argv[0] : "corvad";
}

// Opens what `target` names; false when it names a file that cannot be
// opened.
bool open_text_log(const char *target)
{
    if (strcasecmp(target, "syslog") == 0) {
        use_syslog = true;
        // openlog may keep this pointer rather than a copy, so the name must stay valid until
        // closelog.
        openlog(program_name(), LOG_PID, LOG_DAEMON);
    } else if (*target) {
        logfile = fopen(target, "ae");
        if (!logfile)
            return false;
    }
    return true;
}

}  // namespace

void log_init(const char *target)
{
    if (!open_text_log(target)) {
        // control_printf appends the last CR LF, so the text holds only the inner one.
        control_printf(REPLY_NEGATIVE,
                       "421-Could not open log file.\r\n421 Server disabled for security reasons.");
        exit(1);
    }
    statuslog_open();
}

void log_briefly(const char *target, void (*write)())
{
    if (open_text_log(target))
        write();
    // Runs even when opening failed, and closes the status log as well.
    log_end();
}

void log_end()
{
    if (logfile) {
        fclose(logfile);
        // Clearing it makes later corvad_log calls return early and keeps a second log_end from
        // closing the stream twice.
        logfile = nullptr;
    } else if (use_syslog) {
        closelog();
        use_syslog = false;
    }
    statuslog_close();
}

void corvad_log(const char *format, ...)
{
    if (!logfile && !use_syslog)
        return;
    va_list args;
    va_start(args, format);
    const std::string shown = format_log_message(format, args);
    va_end(args);
    if (logfile) {
        const time_t now = time(nullptr);
        char stamp[32];
        if (!ctime_r(&now, stamp))
            stamp[0] = '\0';
        stamp[24] = '\0';  // the 24-character form without its line feed
        fseek(logfile, 0, SEEK_END);
        fprintf(logfile, "%s %s[%i]: %s", stamp, program_name(), static_cast<int>(getpid()), shown.c_str());
        // Empties the stdio buffer per entry, so an abrupt process end loses none already logged.
        fflush(logfile);
    } else {
        syslog(LOG_DAEMON | LOG_INFO, "%s", shown.c_str());
    }
}
