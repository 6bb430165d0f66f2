// A temporary directory tree for unit tests, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace gw_test {

// A fresh directory /tmp/<tag>-XXXXXX, made when the object is built.  Its
// subfolders `dirs` (documented paths such as "/var/at") are made too.  With
// `gateway_root`, GATEWAY_ROOT names the directory while the object lives and
// gets its earlier value (or its absence) back at the end.  A test cannot run
// without its tree, and must never fall back to the real paths: when the
// directory cannot be made, the process ends.
class temp_root {
public:
    enum root_env { plain, gateway_root };

    explicit temp_root(std::string_view tag, root_env env = plain,
                       std::initializer_list<std::string_view> dirs = {})
    {
        std::string tmpl = "/tmp/" + std::string(tag) + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            std::perror(("mkdtemp " + tmpl).c_str());
            std::abort();
        }
        dir_ = tmpl;
        for (std::string_view d : dirs) {
            if (!make_dirs(d)) {
                std::perror(("mkdir " + path(d)).c_str());
                std::abort();
            }
        }
        if (env == gateway_root) {
            if (const char *old = std::getenv("GATEWAY_ROOT"))
                saved_env_ = old;
            setenv("GATEWAY_ROOT", dir_.c_str(), 1);
            sets_env_ = true;
        }
    }
    ~temp_root()
    {
        if (sets_env_) {
            if (saved_env_)
                setenv("GATEWAY_ROOT", saved_env_->c_str(), 1);
            else
                unsetenv("GATEWAY_ROOT");
        }
        make_removable(dir_);
        std::error_code err;
        std::filesystem::remove_all(dir_, err);
        if (err)
            ADD_FAILURE() << "cannot remove " << dir_ << ": " << err.message();
    }
    temp_root(const temp_root &) = delete;
    temp_root &operator=(const temp_root &) = delete;

    const std::string &dir() const { return dir_; }
    // The file behind a documented path, "/var/at/umts_state" for example.
    std::string path(std::string_view documented) const { return dir_ + std::string(documented); }

    bool make_dirs(std::string_view documented) const
    {
        std::error_code err;
        std::filesystem::create_directories(path(documented), err);
        return !err;
    }
    // Writes the file whole, making its folder first.
    void write(std::string_view documented, std::string_view content) const
    {
        const std::filesystem::path p = path(documented);
        std::error_code ignored;
        std::filesystem::create_directories(p.parent_path(), ignored);
        std::ofstream(p, std::ios::binary) << content;
    }
    std::string read(std::string_view documented) const
    {
        std::ifstream in(path(documented), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // True also for a dangling symbolic link.
    bool exists(std::string_view documented) const
    {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(path(documented), ignored));
    }

private:
    // A test may leave folders it took its own rights from: give them back
    // so that the tree can go also when the tests do not run as root.
    static void make_removable(const std::filesystem::path &dir)
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::directory_iterator it(dir, ignored), end; it != end; it.increment(ignored)) {
            if (it->symlink_status(ignored).type() == fs::file_type::directory)
                make_removable(it->path());
        }
    }

    std::string dir_;
    std::optional<std::string> saved_env_;
    bool sets_env_ = false;
};

}  // namespace gw_test

// Fixture: for each test GATEWAY_ROOT names a fresh tree that holds the
// gateway's state folders /var, /var/at and /proc.
class TempRoot : public testing::Test, protected gw_test::temp_root {
protected:
    TempRoot() : gw_test::temp_root("gateway-root", gateway_root, {"/var/at", "/proc"}) {}
};
