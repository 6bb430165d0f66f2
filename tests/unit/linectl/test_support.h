// Test helpers: a temporary GATEWAY_ROOT tree and a driver that records what it is asked.
#pragma once

#include "linectl/driver.h"
#include "tests/unit/temp_root.h"

#include <string>
#include <string_view>
#include <vector>

namespace linectl_test {

// A fresh tree that GATEWAY_ROOT names while the object lives.
struct temp_root : gw_test::temp_root {
    temp_root() : gw_test::temp_root("linectl-test", gateway_root) {}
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
