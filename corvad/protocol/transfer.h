// File transfer: TYPE, REST, RETR, STOR, APPE, MGET, MPUT, LIST and NLST.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

// Handlers of the command table.
void command_type(char *argument);
void command_rest(char *argument);
void command_retr(char *argument);
void command_stor(char *argument);
void command_appe(char *argument);
void command_mget(char *argument);
void command_mput(char *argument);
void command_list(char *argument);
void command_nlst(char *argument);

// The upload of `filename` with the open mode of STOR (write-only, create,
// truncate) or APPE (write-only, create, append).
void do_stor(const char *filename, int mode);

// The file of an upload and what was there before it.
struct upload_file {
    gw::unique_fd fd;          // always a plain file when open
    bool created = false;      // the upload made it
    bool not_regular = false;  // refused: a FIFO, a device or a socket is there
    off_t former_size = 0;
};
// Opens the file of an upload with the open mode of do_stor.  An existing
// file is never truncated here: STOR without offset empties it only once the
// data connection is up.  STOR without offset (`keep` false) may remove a
// file it cannot open and create it anew; an append or restart keeps what is
// there, so it never does.  The open does not block (a FIFO without a reader
// would hold the session), and anything but a plain file is refused and left
// where it is.  Not open: errno tells why.
upload_file open_for_upload(const std::string &path, int mode, bool keep);

// The listing of LIST (`long_format`) and NLST.
void do_list(const char *argument, bool long_format);

// The names of an MGET or MPUT argument: split at runs of blanks (every
// other byte, 0x80 and above included, belongs to a name); a name longer
// than 253 characters ends the list and sets `too_long`.
struct name_list {
    std::vector<std::string> names;
    bool too_long = false;
};
name_list split_names(std::string_view argument);

// The restart offset that REST reads: the leading decimal digits, 0 without
// any, the largest file offset when the number is larger.
unsigned long long rest_number(std::string_view argument);
