// Test helpers: a temporary GATEWAY_ROOT tree and a driver that records what it is asked.
#pragma once

#include "linectl/driver.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace linectl_test {

// A fresh directory that GATEWAY_ROOT points at while the object lives.
class temp_root {
public:
    explicit temp_root(std::string_view name = "root")
    {
        char tmpl[] = "/tmp/linectl-test-XXXXXX";
        base_ = mkdtemp(tmpl) ? tmpl : "";
        dir_ = base_ + "/" + std::string(name);
        std::filesystem::create_directories(dir_);
        setenv("GATEWAY_ROOT", dir_.c_str(), 1);
    }
    ~temp_root()
    {
        unsetenv("GATEWAY_ROOT");
        std::error_code ignored;
        if (!base_.empty())
            std::filesystem::remove_all(base_, ignored);
    }
    temp_root(const temp_root &) = delete;
    temp_root &operator=(const temp_root &) = delete;

    const std::string &dir() const { return dir_; }
    std::string path(std::string_view documented) const { return dir_ + std::string(documented); }

    void write(std::string_view documented, std::string_view content) const
    {
        const std::filesystem::path p = path(documented);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    std::string read(std::string_view documented) const
    {
        std::ifstream in(path(documented), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(std::string_view documented) const
    {
        return std::filesystem::exists(std::filesystem::symlink_status(path(documented)));
    }

private:
    std::string base_;
    std::string dir_;
};

// Records every kernel line ("line ...") and shell command ("shell ...") in
// order.  Lines from number `fail_from` on (counting from 0) are refused.
class recording_driver final : public linectl::driver {
public:
    explicit recording_driver(int fail_from = -1) : fail_from_(fail_from) {}

    bool write_line(std::string_view line) override
    {
        events.push_back("line " + std::string(line));
        return fail_from_ < 0 || lines_++ < fail_from_;
    }
    void run_shell(const std::string &command) override { events.push_back("shell " + command); }

    std::vector<std::string> events;

private:
    int fail_from_;
    int lines_ = 0;
};

}  // namespace linectl_test
