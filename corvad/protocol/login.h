// Login and authentication of a session.
#pragma once

#include <sys/types.h>

#include "corvad/protocol/accounts.h"

// Set from RATIO at login and not used otherwise.
extern int ratio_send;
extern int ratio_recv;

// Results of corvad_login.
inline constexpr int LOGIN_OK = 0;
inline constexpr int LOGIN_REFUSED = 1;        // any refusal of a system account
inline constexpr int LOGIN_FILE_REFUSED = -1;  // a refusal of the FILE_AUTH user file

// A refused login is answered after this pause; the connection ends at the
// third refusal.
inline constexpr int LOGIN_REFUSAL_PAUSE_MS = 1000;
inline constexpr int MAX_REFUSED_LOGINS = 3;

// Decides the login of `user` with `password` and prepares the process for
// the user.  It sends no reply for a refusal, and every refusal of a system
// account (no such account, not an FTP account, in the deny list, refused by
// the shell check, wrong password) gives the same result after the same
// work; the text log keeps the reason.  DENY_LOGIN and failures after the
// checks end the session instead of returning.
int corvad_login(const char *password);

// Looks `user` up in the password database and copies it into `userinfo`
// (setting `userinfo_set`); no change when there is no such account.
void init_userinfo();

// 0 when `password` is right for the system account `user`, else 1.
int checkpass(const char *password);

// The session-start change of root (INITIAL_CHROOT); ends the process with
// status 1 after a 421 reply when it fails.
void login_init();
// Called by the exit handling; releases nothing.
void login_end();

// The PASS command.
void command_pass(char *argument);
