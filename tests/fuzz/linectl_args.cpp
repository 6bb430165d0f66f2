// One run of linectl over any command line: the sub-command table, the
// option reader and every handler, against a driver that only records.
//
// Input: the words after the program name, separated by NUL bytes.  The
// result files are read from a scratch root (none are there).
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "linectl/driver.h"
#include "linectl/run.h"
#include "fuzz_support.h"

namespace {

class recorder final : public linectl::driver {
public:
    size_t lines = 0;
    bool write_line(std::string_view line) override
    {
        ++lines;
        return !line.empty();
    }
    void run_shell(const std::string &) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("GATEWAY_ROOT", fuzz::scratch_dir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest = fuzz::text(data, size);
    std::vector<std::string> words;
    while (!rest.empty() && words.size() < 200) {
        const size_t nul = rest.find('\0');
        words.emplace_back(rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    std::vector<const char *> args;
    for (const std::string &w : words)
        args.push_back(w.c_str());
    recorder out;
    const int status = linectl::run(args, out);
    if (status < 0 || status > 255)
        abort();
    return 0;
}
