// The usage text of linectl and its exported printer.
#pragma once

extern "C" {

// Prints the usage text to standard error; always returns 0.  Exported with C
// linkage for the gateway's other programs.
int VGP_LINECTL_HelpProc(void);
}
