// Commands on names and directories: PWD, CWD, CDUP, MKD, RMD, DELE, RNFR,
// RNTO, SIZE, MDTM and STAT.
#pragma once

#include <string>

// The pending rename source (a mapped path) while `state` is STATE_RENAME.
extern std::string rnfr_name;

// Runs a write script (PRE_WRITE_SCRIPT or POST_WRITE_SCRIPT) with the path
// when one is configured.
void run_write_script(const std::string &script, const std::string &path);

void command_pwd(char *argument);
void command_cwd(char *argument);
void command_cdup(char *argument);
void command_mkd(char *argument);
void command_rmd(char *argument);
void command_dele(char *argument);
void command_rnfr(char *argument);
void command_rnto(char *argument);
void command_size(char *argument);
void command_mdtm(char *argument);
void command_stat(char *argument);
