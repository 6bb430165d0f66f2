// Helpers the fuzz targets share: the input cut into pieces, and a scratch
// file for the parsers that read files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// The input as text; NUL bytes stay.
inline std::string_view text(const uint8_t *data, size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

// Takes the piece before the first LF (all of it when there is none) and
// leaves `rest` after that LF.
inline std::string_view take_line(std::string_view &rest)
{
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    return line;
}

// Takes one byte (0 when none is left).
inline uint8_t take_byte(std::string_view &rest)
{
    if (rest.empty())
        return 0;
    const uint8_t b = static_cast<uint8_t>(rest.front());
    rest.remove_prefix(1);
    return b;
}

// A private scratch directory for the process, made once and removed at exit.
inline const std::string &scratch_dir()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/gw-fuzz-XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        std::string made = tmpl;
        static std::string removed;
        removed = made;
        atexit([] {
            const std::string cmd = "rm -rf '" + removed + "'";
            if (system(cmd.c_str()) != 0) {
            }
        });
        return made;
    }();
    return dir;
}

// Writes `bytes` to the file at `path` (made or emptied).
inline void scratch_file_at(const std::string &path, std::string_view bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        abort();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// Writes `bytes` to the scratch file `name` and returns its path.
inline std::string scratch_file(const char *name, std::string_view bytes)
{
    const std::string path = scratch_dir() + "/" + name;
    scratch_file_at(path, bytes);
    return path;
}

}  // namespace fuzz
