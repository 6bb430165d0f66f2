// The small fixed tree that the targets of file commands and listings work
// in, and the file-system identity they run the commands under.
#pragma once

#include <ftw.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

namespace fuzz {

// The owner of the files the commands may change.
constexpr uid_t tree_user = 65534;

// Makes (once) the tree under the scratch directory and returns its path:
//   pub/ (a.txt, b.log, .hidden, sub/ (x.txt), "with blank "), own/ (f) owned
//   by tree_user, empty/, a FIFO "pipe" and a link "loop" to ".".
// Everything but own/ belongs to root and is read-only for others.
inline const std::string &tree()
{
    static const std::string root = [] {
        const std::string t = scratch_dir() + "/tree";
        if (chmod(scratch_dir().c_str(), 0755) != 0)
            abort();
        auto dir = [](const std::string &p) {
            if (mkdir(p.c_str(), 0755) != 0)
                abort();
        };
        auto file = [](const std::string &p, const char *text) { scratch_file_at(p, text); };
        dir(t);
        dir(t + "/pub");
        dir(t + "/pub/sub");
        dir(t + "/empty");
        dir(t + "/own");
        file(t + "/pub/a.txt", "alpha\n");
        file(t + "/pub/b.log", "beta\r\nline\n");
        file(t + "/pub/.hidden", "");
        file(t + "/pub/with blank ", "x");
        file(t + "/pub/sub/x.txt", "x\n");
        file(t + "/own/f", "own\n");
        if (mkfifo((t + "/pipe").c_str(), 0644) != 0 || symlink(".", (t + "/loop").c_str()) != 0 ||
            chown((t + "/own").c_str(), tree_user, tree_user) != 0 ||
            chown((t + "/own/f").c_str(), tree_user, tree_user) != 0)
            abort();
        return t;
    }();
    return root;
}

// Puts the changeable part of the tree back as it was: own/ holding only f.
inline void tree_restore()
{
    const std::string own = tree() + "/own";
    if (chmod(own.c_str(), 0755) != 0)
        abort();
    auto remove_entry = [](const char *path, const struct stat *, int, FTW *ftw) {
        return ftw->level == 0 ? 0 : remove(path);
    };
    if (nftw(own.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        abort();
    scratch_file_at(own + "/f", "own\n");
    if (chown(own.c_str(), tree_user, tree_user) != 0 ||
        chown((own + "/f").c_str(), tree_user, tree_user) != 0)
        abort();
}

// File operations as tree_user while it lives: the commands can change only
// what that user may, whatever path an input names.  (Only the file-system
// identity changes, so the fuzzer's own files stay writable outside.)
struct as_tree_user {
    as_tree_user() { setfsgid(tree_user); setfsuid(tree_user); }
    ~as_tree_user() { setfsuid(0); setfsgid(0); }
    as_tree_user(const as_tree_user &) = delete;
    as_tree_user &operator=(const as_tree_user &) = delete;
};

}  // namespace fuzz
