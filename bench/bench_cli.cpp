// korin-print as its users run it: a whole process from start to exit on a generated
// Japanese text, timed and its peak memory read from the kernel (a fresh process, not a
// fork of this warmed one). Beside it, where one is installed, a general-purpose
// text-to-PostScript converter on the same text.
#include "bench/japanese_text.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& benchDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("korin-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] { fs::remove_all(benchDir()); });
        return d;
    }();
    return dir;
}

// The generated text as a CP932 file (and, for converters that read UTF-8, as UTF-8).
fs::path textFile(std::size_t bytes, bool utf8) {
    std::string name = utf8 ? "u" : "s"; // appended: GCC 12 warns falsely on "u" + …
    name += std::to_string(bytes);
    name += ".txt";
    const fs::path p = benchDir() / name;
    if (!fs::exists(p)) {
        std::string text = korin::bench::japaneseText(bytes);
        if (utf8) {
            iconv_t cd = iconv_open("UTF-8", "CP932");
            std::string out(text.size() * 2, '\0');
            char* in = text.data();
            char* o = out.data();
            std::size_t inLeft = text.size(), outLeft = out.size();
            iconv(cd, &in, &inLeft, &o, &outLeft);
            iconv_close(cd);
            out.resize(out.size() - outLeft);
            text = std::move(out);
        }
        std::ofstream(p, std::ios::binary) << text;
    }
    return p;
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0; // user and system
    long peakKiB = 0;
    int status = -1;
};

// Runs argv with stdout to out (or /dev/null) and stderr to /dev/null.
Run runProcess(const std::vector<std::string>& args, const char* out = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Run r;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        rusage ru{};
        int status = 0;
        wait4(pid, &status, 0, &ru);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.peakKiB = ru.ru_maxrss;
        r.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

long pdfPages(const fs::path& pdf) {
    const std::string cmd = "pdfinfo '" + pdf.string() + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    char line[256];
    long pages = 0;
    while (p && std::fgets(line, sizeof line, p))
        std::sscanf(line, "Pages: %ld", &pages);
    if (p)
        pclose(p);
    return pages;
}

void report(benchmark::State& state, const Run& last, double seconds, long pages) {
    state.counters["pages"] = double(pages);
    state.counters["pages_per_s"] =
        seconds > 0 ? double(pages) * double(state.iterations()) / seconds : 0;
    state.counters["peak_MiB"] = double(last.peakKiB) / 1024.0;
}

std::vector<std::string> korinPrintArgs(const std::string& program, const fs::path& in,
                                        const fs::path& out) {
    const fs::path ini = benchDir() / "korin.ini";
    if (!fs::exists(ini))
        std::ofstream(ini) << "[Edit]\r\nXmoji=80\r\n[Print]\r\nYmoji=40\r\n";
    return {program, "--settings=" + ini.string(), "-n", "dashes", in.string(), "-o", out.string()};
}

// What a run differs in from the default one: nothing, manuscript grid lines, the same
// text read from UTF-8 (LF line ends) instead of CP932, or printed vertically (縦書き, with
// ぶら下げ), which should keep at least 80 % of the default's pages per second.
enum class Variant { Default, GridLines, Utf8, Vertical };

// Arg: megabytes of text. 80 columns, 40 lines a page, A4, page numbers.
void korinPrintProcess(benchmark::State& state, Variant variant) {
    const std::size_t bytes = std::size_t(state.range(0)) * 1000 * 1000;
    fs::path in = textFile(bytes, false);
    if (variant == Variant::Utf8) {
        in = textFile(bytes, true);
        const fs::path lf = benchDir() / ("lf-" + in.filename().string());
        if (!fs::exists(lf)) {
            std::ifstream src(in, std::ios::binary);
            std::ofstream dst(lf, std::ios::binary);
            for (char c; src.get(c);)
                if (c != '\r')
                    dst.put(c);
        }
        in = lf;
    }
    const fs::path out = benchDir() / "out.pdf";
    std::vector<std::string> args = korinPrintArgs(KORIN_PRINT_PATH, in, out);
    if (variant == Variant::GridLines)
        args.insert(args.begin() + 1, "--grid-lines");
    if (variant == Variant::Vertical)
        args.insert(args.begin() + 1, {"--vertical", "--burasage"});
    Run r;
    double total = 0;
    for (auto _ : state) {
        r = runProcess(args);
        if (r.status != 0) {
            state.SkipWithError("korin-print failed");
            return;
        }
        total += r.seconds;
        state.SetIterationTime(r.seconds);
    }
    report(state, r, total, pdfPages(out));
    state.counters["peak_B_per_B"] = double(r.peakKiB) * 1024.0 / double(bytes);
}
void BM_KorinPrintProcess(benchmark::State& state) {
    korinPrintProcess(state, Variant::Default);
}
// The cost of --grid-lines: the boxes of every line on every page.
void BM_KorinPrintProcessGridLines(benchmark::State& state) {
    korinPrintProcess(state, Variant::GridLines);
}
// The cost of UTF-8 input: detection and conversion to CP932 before the same job.
void BM_KorinPrintProcessUtf8(benchmark::State& state) {
    korinPrintProcess(state, Variant::Utf8);
}
// The cost of vertical printing: vertical forms looked up per glyph, columns, hanging marks.
void BM_KorinPrintProcessVertical(benchmark::State& state) {
    korinPrintProcess(state, Variant::Vertical);
}
BENCHMARK(BM_KorinPrintProcess)->Arg(5)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_KorinPrintProcessVertical)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK(BM_KorinPrintProcess)
    ->Arg(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_KorinPrintProcessGridLines)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK(BM_KorinPrintProcessUtf8)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

// korin-print against an anchor on the same 5 MB, run in alternating pairs (the order
// swapped every pair) so that the machine's load falls on both alike: the wall and CPU
// time ratios, korin-print's over the anchor's. Anchors: the korin-print named by
// KORIN_PRINT_BASELINE (a build of an earlier commit), and the cairo program drawing the
// same cells in the same font; or, for vertical printing (縦書き with ぶら下げ), the same
// korin-print printing horizontally, whose pages per second vertical should keep 80 % of
// (its pages_per_s over anchor_pages_per_s). With one core (taskset -c 0) both run on the
// first core only.
enum class Anchor { Baseline, Cairo, Horizontal };
void pairedAgainst(benchmark::State& state, Anchor anchor, bool oneCore) {
    const std::size_t bytes = std::size_t(state.range(0)) * 1000 * 1000;
    const fs::path in = textFile(bytes, false);
    const fs::path out = benchDir() / "paired.pdf", other = benchDir() / "anchor.pdf";
    std::vector<std::string> mine = korinPrintArgs(KORIN_PRINT_PATH, in, out), theirs;
    if (anchor == Anchor::Baseline) {
        const char* base = std::getenv("KORIN_PRINT_BASELINE");
        if (!base || !*base) {
            state.SkipWithError("set KORIN_PRINT_BASELINE to the korin-print to compare with");
            return;
        }
        theirs = korinPrintArgs(base, in, other);
    } else if (anchor == Anchor::Horizontal) {
        theirs = korinPrintArgs(KORIN_PRINT_PATH, in, other);
        mine.insert(mine.begin() + 1, {"--vertical", "--burasage"});
    } else {
        std::string font;
        if (FILE* p = popen("fc-match -f '%{file}' IPAMincho", "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p))
                font += buf;
            pclose(p);
        }
        theirs = {KORIN_CAIRO_CELLS, font, in.string(), other.string()};
    }
    if (oneCore) {
        if (std::system("command -v taskset >/dev/null 2>&1") != 0) {
            state.SkipWithError("taskset is not installed");
            return;
        }
        for (auto* args : {&mine, &theirs})
            args->insert(args->begin(), {"taskset", "-c", "0"});
    }
    double wall[2] = {0, 0}, cpu[2] = {0, 0};
    double load = 0;
    getloadavg(&load, 1);
    Run last;
    int pair = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int which = (k + pair) % 2; // 0 korin-print, 1 the anchor
            const Run r = runProcess(which == 0 ? mine : theirs);
            if (r.status != 0) {
                state.SkipWithError(which == 0 ? "korin-print failed" : "the anchor failed");
                return;
            }
            wall[which] += r.seconds;
            cpu[which] += r.cpuSeconds;
            if (which == 0)
                last = r;
        }
        ++pair;
        state.SetIterationTime(last.seconds);
    }
    const long pages = pdfPages(out);
    state.counters["wall_ratio"] = wall[0] / wall[1];
    state.counters["cpu_ratio"] = cpu[0] / cpu[1];
    state.counters["pages_per_s"] = double(pages) * double(state.iterations()) / wall[0];
    state.counters["anchor_pages_per_s"] =
        double(pdfPages(other)) * double(state.iterations()) / wall[1];
    state.counters["load_at_start"] = load;
    state.counters["peak_MiB"] = double(last.peakKiB) / 1024.0;
}
void BM_KorinPrintPairedWithBaseline(benchmark::State& state) {
    pairedAgainst(state, Anchor::Baseline, false);
}
void BM_KorinPrintPairedWithBaselineOneCore(benchmark::State& state) {
    pairedAgainst(state, Anchor::Baseline, true);
}
void BM_KorinPrintPairedWithCairo(benchmark::State& state) {
    pairedAgainst(state, Anchor::Cairo, false);
}
void BM_KorinPrintVerticalPairedWithHorizontal(benchmark::State& state) {
    pairedAgainst(state, Anchor::Horizontal, false);
}
BENCHMARK(BM_KorinPrintPairedWithBaseline)->Arg(5)->UseManualTime()->Iterations(6);
BENCHMARK(BM_KorinPrintPairedWithBaselineOneCore)->Arg(5)->UseManualTime()->Iterations(6);
BENCHMARK(BM_KorinPrintPairedWithCairo)->Arg(5)->UseManualTime()->Iterations(4);
BENCHMARK(BM_KorinPrintVerticalPairedWithHorizontal)->Arg(5)->UseManualTime()->Iterations(6);

// paps (Pango text to PostScript), the converter compared with, where installed: the
// same text in UTF-8, A4, its own default layout.
void BM_PapsProcess(benchmark::State& state) {
    if (std::system("command -v paps >/dev/null 2>&1") != 0) {
        state.SkipWithError("paps is not installed (apt-get install paps to compare)");
        return;
    }
    const fs::path in = textFile(std::size_t(state.range(0)) * 1000 * 1000, true);
    const fs::path out = benchDir() / "out.ps";
    Run r;
    double total = 0;
    for (auto _ : state) {
        r = runProcess({"paps", "--paper=a4", in.string()}, out.c_str());
        total += r.seconds;
        state.SetIterationTime(r.seconds);
    }
    long pages = 0;
    std::ifstream ps(out);
    for (std::string line; std::getline(ps, line);)
        if (line.rfind("%%Page: ", 0) == 0)
            ++pages;
    report(state, r, total, pages);
}
BENCHMARK(BM_PapsProcess)->Arg(5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
