// A copy of one password-database entry.
#pragma once

#include <sys/types.h>

#include <string>

// The texts are owned copies.
struct account_record {
    std::string name;
    std::string passwd;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string gecos;
    std::string dir;
    std::string shell;
};
