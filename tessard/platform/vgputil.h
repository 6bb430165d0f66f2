/* libvgputil: the gateway platform's process, text, sleep, log and NVRAM utilities. */
#ifndef TESSARD_PLATFORM_VGPUTIL_H
#define TESSARD_PLATFORM_VGPUTIL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs `cmd` with /bin/sh -c in a child process and waits for it to end,
 * after every command issued earlier with VGP_UTIL_ExecCmdNoHang has ended,
 * so all commands take effect in the order issued.  The daemon calls it as
 * (cmd, -1, 0, 0); `timeout`, `flags` and `reserved` are accepted for the
 * platform's signature and our stand-in always waits.  Returns the shell's
 * exit status, or -1 when it could not be run. */
int VGP_UTIL_ForkProcess(const char *cmd, int timeout, int flags, int reserved);

/* Runs `cmd` with /bin/sh -c without making the caller wait and without
 * leaving a child of the caller behind (no zombie, no SIGCHLD of its own to
 * reap).  Commands start one after another in the order issued: each starts
 * only when the previous one has ended.  Returns 0, or -1 when it could not
 * be started. */
int VGP_UTIL_ExecCmdNoHang(const char *cmd);

/* Appends `src` to the text in `dst`; the result, terminator included, never
 * exceeds `size` bytes (the excess is cut).  Returns `dst`. */
char *VGP_UTIL_StrCat(char *dst, size_t size, const char *src);

/* Initialises the platform's message library; our stand-in has nothing to do
 * and returns 0. */
int VGP_MSG_Init(int flags);

/* Which: 0 the modem (data) port, 1 the AT command port ("pcui"), 2 the voice
 * port.  Reads the port map of the card driver's file /proc/proc_user_umts
 * (lines "modem:ttyUSBn", "pcui:ttyUSBn", "voice:ttyUSBn") and puts the
 * device name, "ttyUSB" and a number without "/dev/", into `name` (32 bytes).
 * Returns 1 when known, 0 when there is no map, no such line or a name of
 * another form. */
int VGP_Get3GUsbStickNode(int which, char *name);

/* Sleeps the whole time: a signal's handler runs meanwhile and the sleep
 * then goes on (the contract allows a shorter sleep; callers get the full
 * one).  A handler that leaves by a jump ends it. */
void __msleep(unsigned int milliseconds);

/* Appends `text` to the log file at `path` (used as given: callers pass the
 * prefixed path).  `level` is accepted and not written.  0 or -1. */
int _syslog(const char *path, int level, const char *text);

/* 0 when both texts are equal; a null side compares unequal (non-zero). */
int safe_strcmp(const char *a, const char *b);

/* Copies `src` to `dst` (the caller guarantees room); does nothing when
 * either is null.  Returns `dst`. */
char *safe_strcpy(char *dst, const char *src);

/* The value of the configuration key from /var/nvram (lines key=value), or
 * null when unset.  The text stays valid until the next call. */
char *nvram_get(const char *key);

#ifdef __cplusplus
}
#endif

#endif
