// The SITE sub-commands CHMOD and CHOWN.
#pragma once

// "<mask> <filename>": the mask is an octal number.
void site_chmod(char *argument);
// "<owner>[.<group>] <filename>": names are looked up in the account files
// that the login opened (RESOLVE_UIDS), numbers are taken as they are.
void site_chown(char *argument);
