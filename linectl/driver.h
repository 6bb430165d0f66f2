// How linectl reaches the DSL chip driver: its command file and the shell.
#pragma once

#include <string>
#include <string_view>

namespace linectl {

// The two effects of every sub-command, behind one interface so that the
// handlers can be run against a recorder.
class driver {
public:
    // Hands one command line to the chip driver; false (after its message
    // on standard output) when the command file could not take it.
    virtual bool write_line(std::string_view line) = 0;
    // Runs a shell command; its outcome is not reported.
    virtual void run_shell(const std::string &command) = 0;

protected:
    ~driver() = default;
};

// The real thing: the driver's command file under the root prefix, and system().
class system_driver final : public driver {
public:
    bool write_line(std::string_view line) override;
    void run_shell(const std::string &command) override;
};

}  // namespace linectl
