// Definitions of the process-wide session state.
#include "corvad/base/session_state.h"

login_state login;
transfer_state xfer;
control_connection conn;
session_options opts;
process_state proc;
