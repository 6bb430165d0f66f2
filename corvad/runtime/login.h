// Login and authentication of a session.
#pragma once

#include <cstdio>

// The account files opened at login when RESOLVE_UIDS is "yes", or null.
extern FILE *passwdfile;
extern FILE *groupfile;

// Looks `user` up in the password database and copies it into `userinfo`
// (setting `userinfo_set`); no change when there is no such account.
void init_userinfo();
// The session-start change of root (INITIAL_CHROOT); ends the process with
// status 1 after a 421 reply when it fails.
void login_init();
// Called by the exit handling; releases nothing.
void login_end();
