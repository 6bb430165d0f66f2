// Start-up of the daemon and the state machine that runs for the life of the process.
#pragma once

// The version banner of the "vgpv" switch.
constexpr const char *TESSARD_BANNER = "KX310-R01B016 TESSARD <tessard> V1.02";

// The daemon: "vgpv" alone prints the banners, anything else starts the
// daemon, which runs until it ends in order (returns the exit status).
int tessard_main(int argc, char **argv);

// The reset for a lost card: the port closed, SIGTERM to pppd and the SMS
// program when their pid files name them.
void ats_card_lost_cleanup();
