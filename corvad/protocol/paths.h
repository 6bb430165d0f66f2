// The session directory and the mapping of client paths.
#pragma once

// Frees the session directory (exit handling).
void corvad_cwd_end();
