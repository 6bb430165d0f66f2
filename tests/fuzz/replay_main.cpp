// Runs a fuzz target over the files of its corpus, once each, in name order:
// the corpus replay of the normal build, which needs no libFuzzer.
//
//   fuzz_NAME FILE_OR_DIRECTORY...
//
// Every input is read before the target's initialisation runs, as libFuzzer
// does.  The target's own output (replies on descriptor 2, text on 1) goes to
// /dev/null; sanitizer reports go to the real standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Only a sanitizer build has the runtime that takes the report descriptor.
#if defined(__SANITIZE_ADDRESS__)
#define GW_REPLAY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define GW_REPLAY_SANITIZED 1
#endif
#endif
#ifdef GW_REPLAY_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool read_file(const std::string &path, std::vector<uint8_t> &out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t buf[65536];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0)
        out.insert(out.end(), buf, buf + got);
    close(fd);
    return got == 0;
}

void collect(const std::string &path, std::vector<std::string> &files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "replay: %s: %s\n", path.c_str(), strerror(errno));
        exit(2);
    }
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return;
    }
    DIR *dir = opendir(path.c_str());
    if (!dir) {
        fprintf(stderr, "replay: %s: %s\n", path.c_str(), strerror(errno));
        exit(2);
    }
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            names.push_back(path + "/" + e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names)
        collect(n, files);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        collect(argv[i], files);
    std::vector<std::vector<uint8_t>> inputs(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!read_file(files[i], inputs[i])) {
            fprintf(stderr, "replay: cannot read %s\n", files[i].c_str());
            return 2;
        }
    }
    const int report = dup(2);
    if (report < 0)
        return 2;
#ifdef GW_REPLAY_SANITIZED
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(report)));
#endif
    FILE *log = fdopen(report, "w");
    if (!log)
        return 2;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
        return 2;
    close(null);
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (size_t i = 0; i < inputs.size(); ++i) {
        fprintf(log, "replay: %s\n", files[i].c_str());
        fflush(log);
        // A copy of exactly the input's size, so reads past its end are caught.
        std::vector<uint8_t> copy(inputs[i]);
        LLVMFuzzerTestOneInput(copy.data(), copy.size());
    }
    fprintf(log, "replay: %zu inputs, all clean\n", inputs.size());
    return 0;
}
