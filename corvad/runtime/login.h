// Login and authentication of a session.
#pragma once

#include <sys/types.h>

#include "corvad/runtime/accounts.h"

// Set from RATIO at login and not used otherwise.
extern int ratio_send;
extern int ratio_recv;

// Decides the login of `user` with `password` and prepares the process for
// the user.  0 logged in, 1 wrong password, -1 refused after a 421 reply;
// some refusals end the session instead of returning.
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
