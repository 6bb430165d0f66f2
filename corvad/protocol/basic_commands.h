// The commands of the control layer itself: USER, HELP, FEAT, the SITE
// dispatcher, and the small session commands SYST, NOOP, ALLO and QUIT.
#pragma once

void command_user(char *argument);
void command_help(char *argument);
void command_feat(char *argument);
void command_site(char *argument);
void command_syst(char *argument);
void command_noop(char *argument);
void command_allo(char *argument);
void command_quit(char *argument);
