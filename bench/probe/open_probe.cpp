// Measurements that need a process started fresh, so that no heap or high-water mark of
// the benchmark's own (which has just built a 50 MB corpus) is counted.
//
//   korin_open_probe [FILE]   opens FILE as the editor does (read, hand the buffer to the
//                             model, split, wrap at 80 columns, check) and prints the seconds it
//                             took, the rows, and its resident size and peak in KiB; without FILE
//                             only the sizes, the baseline an open is measured against.
//   korin_open_probe --run COMMAND [ARG ...]
//                             runs COMMAND from this small process, its output dropped,
//                             and prints its peak resident size in KiB, its CPU seconds
//                             and its exit status.
//                             The peak of a process started straight from a large one
//                             includes that one's: Linux carries the old high-water mark
//                             over exec.
#include "core/cp932.h"
#include "core/file_bytes.h"
#include "core/text_model.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace {

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0)
            return std::stol(line.substr(n + 1));
    return 0;
}

int runCommand(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Its output is not ours to print; iconv's would be 75 MB.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid)
        return 1;
    const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::printf("%ld %.6f %d\n", ru.ru_maxrss, cpu, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--run") == 0)
        return runCommand(argv + 2);
    // The tables exist before any file is opened in the program too (the first paint
    // builds them), so they are part of the baseline, not of the open.
    korin::cp932::hasInvalidBytes("x");
    korin::TextModel model;
    model.setColumns(80);
    double seconds = 0;
    if (argc > 1) {
        const auto t0 = std::chrono::steady_clock::now();
        int error = 0;
        korin::FileBytes bytes = korin::FileBytes::read(argv[1], error);
        if (error != 0) {
            std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(error));
            return 1;
        }
        // As the editor takes a Shift-JIS file: the model keeps the buffer for its lines.
        model.load(std::move(bytes));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::printf("%.9f %lld %ld %ld\n", seconds, static_cast<long long>(model.rowCount()),
                statusKb("VmRSS:"), statusKb("VmHWM:"));
    return 0;
}
