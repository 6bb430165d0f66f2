// Copies of one password-database entry and of one group-database entry.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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

struct group_record {
    std::string name;
    std::string passwd;
    gid_t gid = 0;
    std::vector<std::string> members;
};
