// Data connections: PORT, EPRT, PASV and EPSV, opening the connection, and the ABOR watch.
#pragma once

// Handlers of the command table.
void command_port(char *argument);
void command_eprt(char *argument);
void command_pasv(char *argument);
void command_epsv(char *argument);

// Establishes the data connection in `sock` as chosen by the last PASV,
// EPSV, PORT or EPRT and sends the "150" reply: 0.  On failure the 425 reply
// has been sent: 1.
int open_dataconn();

// Reads one control line during a transfer, through the control
// connection's line reader.  With `poll_flag` it first looks whether input
// is waiting (a line already buffered counts) and returns 0 at once when
// none is.  A line holding ABOR: 1, and the caller, which owns the
// transfer's descriptors, closes them and sends the replies.  Any other line
// is dropped: 0.  At end of input nothing is read: -1.
int check_abor(int poll_flag);
