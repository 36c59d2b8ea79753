// The document model on a large file: opening it (read, split, wrap, count rows) and
// typing into it with the status bar's line count and caret line/column kept current.
#include "bench/japanese_text.h"
#include "core/file_bytes.h"
#include "core/text_model.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kTargetBytes = 50u * 1000 * 1000;
constexpr int kColumns = 80;

// The benchmarks' deterministic generator, with this text's own seed.
using Rng = korin::bench::BenchRng;

void appendKanji(std::string& out, Rng& r) {
    // First-level kanji: leads 0x89..0x96 are fully assigned.
    out += static_cast<char>(0x89 + r.below(14));
    const uint32_t t = r.below(188);
    out += static_cast<char>(t < 63 ? 0x40 + t : 0x80 + (t - 63));
}

void appendChar(std::string& out, Rng& r) {
    const uint32_t k = r.below(100);
    if (k < 45) { // hiragana 0x829F..0x82F1
        out += '\x82';
        out += static_cast<char>(0x9F + r.below(0x53));
    } else if (k < 80) {
        appendKanji(out, r);
    } else if (k < 86) { // katakana 0x8340..0x8396 without 0x837F
        out += '\x83';
        const uint32_t t = r.below(86);
        out += static_cast<char>(t < 63 ? 0x40 + t : 0x80 + (t - 63));
    } else if (k < 91) {
        out += k & 1 ? "\x81\x41" : "\x81\x42"; // 、 。
    } else if (k < 95) {
        out += static_cast<char>('0' + r.below(10));
    } else if (k < 98) {
        out += static_cast<char>(0xB1 + r.below(40)); // half-width kana
    } else {
        out += ' ';
    }
}

struct Corpus {
    std::string path;
    std::size_t bytes = 0;
    int64_t longLineMiddle = 0; // a position in the middle of a 100 KB+ line
};

// Japanese prose in CP932 with CR LF breaks: lines of 20-200 characters, now and then an
// empty line, and a few lines of more than 100 KB; about `target` bytes, in a file kept
// for the whole run.
const Corpus& corpus(std::size_t target = kTargetBytes) {
    // Never destroyed: the files are removed at exit, after any static destructor ran.
    static auto* const made = new std::vector<std::pair<std::size_t, Corpus*>>;
    for (const auto& [size, c] : *made)
        if (size == target)
            return *c;
    auto* c = new Corpus;
    Rng r{0x9E3779B97F4A7C15ull};
    std::string text;
    text.reserve(target + 300000);
    std::size_t nextLong = target / 7;
    while (text.size() < target) {
        std::size_t chars = 20 + r.below(181);
        const bool isLong = text.size() >= nextLong;
        if (isLong) {
            chars = 60000 + r.below(20000); // ~120-160 KB
            nextLong += target / 5;
        }
        const std::size_t lineStart = text.size();
        for (std::size_t i = 0; i < chars; ++i)
            appendChar(text, r);
        if (isLong && c->longLineMiddle == 0)
            c->longLineMiddle = static_cast<int64_t>(lineStart + (text.size() - lineStart) / 2);
        text += "\r\n";
        if (r.below(12) == 0)
            text += "\r\n";
    }
    char name[] = "/tmp/korin_bench_text_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    c->path = name;
    std::ofstream(c->path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    c->bytes = text.size();
    if (made->empty())
        std::atexit([] {
            for (const auto& [size, c] : *made)
                std::remove(c->path.c_str());
        });
    made->emplace_back(target, c);
    return *c;
}

// The file's bytes as an editor reads them: one buffer, not zero-filled first.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

FileBytes readFile(const std::string& path) {
    FileBytes out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        const auto size = static_cast<std::size_t>(std::ftell(f));
        std::fseek(f, 0, SEEK_SET);
        out.data = std::make_unique_for_overwrite<char[]>(size);
        out.size = std::fread(out.data.get(), 1, size, f);
        std::fclose(f);
    }
    return out;
}

struct Run {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0; // user + system of the process
    long peakKb = 0;       // its largest resident size
    std::string out;       // what it printed
};

// Starts args[0] as a new process (extraEnv added to our environment, its output to a
// pipe, its diagnostics dropped), waits for it and keeps what it printed and its time.
Run spawnFresh(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    Run r;
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore(extraEnv);
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            r.out.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        rusage ru{};
        if (wait4(pid, &status, 0, &ru) == pid) {
            r.wallSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            r.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
            r.peakKb = ru.ru_maxrss;
        }
    }
    close(fds[0]);
    return r;
}

struct ProbeResult {
    bool ok = false;
    double seconds = 0;
    int64_t rows = 0;
    long rssKb = 0;
    long peakKb = 0;
};

ProbeResult probe(const std::string& path) {
    std::vector<std::string> args{KORIN_OPEN_PROBE};
    if (!path.empty())
        args.push_back(path);
    const Run run = spawnFresh(args, {});
    ProbeResult p;
    long long rows = 0;
    p.ok = run.ok && std::sscanf(run.out.c_str(), "%lf %lld %ld %ld", &p.seconds, &rows, &p.rssKb,
                                 &p.peakKb) == 4;
    p.rows = rows;
    return p;
}

#ifdef KORIN_BENCH_GUI
// A command run from the probe, which forks it from a process of its own: its peak and
// CPU time as the operating system counts them, and the wall time around it.
Run runFresh(const std::vector<std::string>& command, const std::vector<std::string>& env) {
    std::vector<std::string> args{KORIN_OPEN_PROBE, "--run"};
    args.insert(args.end(), command.begin(), command.end());
    Run r = spawnFresh(args, env);
    int status = -1;
    r.ok = r.ok &&
           std::sscanf(r.out.c_str(), "%ld %lf %d", &r.peakKb, &r.cpuSeconds, &status) == 3 &&
           status == 0;
    return r;
}
#endif

// Open: read the file, split it into lines, wrap every line at 80 columns, count the rows
// and check the bytes, each time in a process started for it. Memory is reported per
// byte of file above the same process started without a file: resident size with the
// model loaded (the file's buffer, which the model keeps for its lines, and the index),
// and the peak on the way there.
void BM_Open50MB(benchmark::State& state) {
    const Corpus& c = corpus();
    const ProbeResult empty = probe("");
    ProbeResult last;
    for (auto _ : state) {
        last = probe(c.path);
        if (!empty.ok || !last.ok) {
            state.SkipWithError("the probe process failed");
            break;
        }
        state.SetIterationTime(last.seconds);
    }
    const double fileBytes = static_cast<double>(c.bytes);
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["rows"] = static_cast<double>(last.rows);
    state.counters["rss_per_file_byte"] =
        static_cast<double>(last.rssKb - empty.rssKb) * 1024.0 / fileBytes;
    state.counters["peak_per_file_byte"] =
        static_cast<double>(last.peakKb - empty.peakKb) * 1024.0 / fileBytes;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(c.bytes));
}
BENCHMARK(BM_Open50MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

#ifdef KORIN_BENCH_GUI
// The whole program as a user runs it: a fresh process opens the file, shows its window
// (offscreen) and exits at once through the test-exit hook; against iconv converting the
// same file to UTF-8, run in turn so that both see the same machine. Arguments: the file
// in MB, and 1 to run with an accessibility bus, as a desktop with a screen reader has:
// then on a virtual X display, since the offscreen platform never joins the bus
// (scripts/bench.sh starts both; without them that variant is skipped). Reported:
// the program's wall and CPU time over iconv's (medians of the pairs), and its peak above
// the program started without a file (in the same set-up), per byte of file. The open's own
// cost, what a user waits for on 開く in a running editor, is the run with the file less a
// run without one made beside it (open_*_vs_iconv): the empty start has a goal of its own
// against a stock Qt window, which alone costs more than iconv takes for 5 MB.
void BM_ProgramOpenVsIconv(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<std::size_t>(state.range(0)) * 1000 * 1000);
    std::vector<std::string> env{"KORIN_TEST_EXIT_MS=0", "QT_QPA_PLATFORM=offscreen"};
    if (state.range(1) != 0) {
        // Qt's offscreen platform never joins the accessibility bus; X does.
        const char* display = std::getenv("KORIN_BENCH_A11Y_DISPLAY");
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !display) {
            state.SkipWithError("no accessibility bus: run through scripts/bench.sh, which "
                                "starts one with a virtual display");
            return;
        }
        env = {"KORIN_TEST_EXIT_MS=0", "QT_QPA_PLATFORM=xcb", std::string("DISPLAY=") + display,
               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    }
    const Run empty = runFresh({KORIN_PROGRAM}, env);
    std::vector<double> wall, cpu, openWall, openCpu;
    Run last;
    for (auto _ : state) {
        last = runFresh({KORIN_PROGRAM, c.path}, env);
        const Run iconv = runFresh({"/usr/bin/iconv", "-f", "CP932", "-t", "UTF-8", c.path}, {});
        const Run bare = runFresh({KORIN_PROGRAM}, env);
        if (!empty.ok || !last.ok || !iconv.ok || !bare.ok) {
            state.SkipWithError("the program or iconv failed");
            break;
        }
        state.SetIterationTime(last.wallSeconds);
        wall.push_back(last.wallSeconds / iconv.wallSeconds);
        cpu.push_back(last.cpuSeconds / iconv.cpuSeconds);
        openWall.push_back((last.wallSeconds - bare.wallSeconds) / iconv.wallSeconds);
        openCpu.push_back((last.cpuSeconds - bare.cpuSeconds) / iconv.cpuSeconds);
    }
    if (wall.empty())
        return;
    const auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["wall_vs_iconv"] = median(wall);
    state.counters["cpu_vs_iconv"] = median(cpu);
    state.counters["open_wall_vs_iconv"] = median(openWall);
    state.counters["open_cpu_vs_iconv"] = median(openCpu);
    state.counters["peak_per_file_byte"] =
        static_cast<double>(last.peakKb - empty.peakKb) * 1024.0 / static_cast<double>(c.bytes);
}
BENCHMARK(BM_ProgramOpenVsIconv)
    ->ArgNames({"MB", "a11y"})
    ->Args({5, 0})
    ->Args({50, 0})
    ->Args({5, 1})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// The empty start: the program started without a file and quit through the test-exit hook,
// against a stock Qt main window with a plain text edit started and quit the same way
// (bench/stock), run in turn. Argument: 1 with the accessibility bus, as above. Reported:
// the program's CPU and wall time over the stock window's (medians of the pairs).
void BM_EmptyStartVsStockQt(benchmark::State& state) {
    std::vector<std::string> env{"KORIN_TEST_EXIT_MS=0", "QT_QPA_PLATFORM=offscreen"};
    if (state.range(0) != 0) {
        const char* display = std::getenv("KORIN_BENCH_A11Y_DISPLAY");
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !display) {
            state.SkipWithError("no accessibility bus: run through scripts/bench.sh, which "
                                "starts one with a virtual display");
            return;
        }
        env = {"KORIN_TEST_EXIT_MS=0", "QT_QPA_PLATFORM=xcb", std::string("DISPLAY=") + display,
               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    }
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        const Run korin = runFresh({KORIN_PROGRAM}, env);
        const Run stock = runFresh({KORIN_STOCK_WINDOW}, env);
        if (!korin.ok || !stock.ok) {
            state.SkipWithError("the program or the stock window failed");
            break;
        }
        state.SetIterationTime(korin.wallSeconds);
        wall.push_back(korin.wallSeconds / stock.wallSeconds);
        cpu.push_back(korin.cpuSeconds / stock.cpuSeconds);
    }
    if (wall.empty())
        return;
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["wall_vs_stock"] = wall[wall.size() / 2];
    state.counters["cpu_vs_stock"] = cpu[cpu.size() / 2];
}
BENCHMARK(BM_EmptyStartVsStockQt)
    ->ArgName("a11y")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9)
    ->UseManualTime();
#endif

// A file opened beside a screen reader: the load as the editor makes it, then at once the
// first question in UTF-16 offsets (the text's length), which builds that index. Reported:
// the first question alone, in milliseconds.
void BM_OpenThenFirstUtf16Question50MB(benchmark::State& state) {
    const Corpus& c = corpus();
    double first = 0;
    for (auto _ : state) {
        korin::TextModel m;
        m.setColumns(kColumns);
        int error = 0;
        const auto t0 = std::chrono::steady_clock::now();
        m.load(korin::FileBytes::read(c.path.c_str(), error));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(m.utf16Length());
        const auto t2 = std::chrono::steady_clock::now();
        if (error != 0) {
            state.SkipWithError("the corpus cannot be read");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        first += std::chrono::duration<double>(t2 - t1).count();
    }
    if (state.iterations() > 0)
        state.counters["first_question_ms"] = first * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenThenFirstUtf16Question50MB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

korin::TextModel& loadedModel() {
    static korin::TextModel* m = [] {
        auto* model = new korin::TextModel;
        model->setColumns(kColumns);
        model->load(readFile(corpus().path).view());
        return model;
    }();
    return *m;
}

// One typed character with the status bar brought up to date, timed one by one so the
// median and the worst case can be reported. Every 50 characters the run is undone and
// typing starts over at the same place, so the line does not grow without end.
void typeAt(benchmark::State& state, int64_t where) {
    korin::TextModel& m = loadedModel();
    const int64_t origin = m.snap(where);
    int64_t caret = origin;
    int typed = 0;
    std::vector<double> samples;
    samples.reserve(1 << 16);
    int64_t sink = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // As the edit control types: one run of typing, undone as one step below.
        m.beginTyping();
        caret = m.replace(caret, 0, "\x82\xA0"); // あ
        m.endTyping();
        const int64_t count = m.lineListCount();
        const int64_t line = m.rowOfPos(caret);
        const int64_t column = caret - m.posOfRow(line);
        const auto t1 = std::chrono::steady_clock::now();
        sink += count + line + column;
        const double s = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(s);
        if (samples.size() < samples.capacity())
            samples.push_back(s);
        if (++typed == 50) {
            m.undo();
            caret = origin;
            typed = 0;
        }
    }
    while (m.canUndo() && m.modified() && typed > 0) {
        m.undo();
        typed = 0;
    }
    benchmark::DoNotOptimize(sink);
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2] * 1e6;
        state.counters["p99_us"] = samples[samples.size() * 99 / 100] * 1e6;
        state.counters["max_us"] = samples.back() * 1e6;
    }
}

void BM_TypeCharMiddle(benchmark::State& state) {
    typeAt(state, loadedModel().length() / 2);
}
BENCHMARK(BM_TypeCharMiddle)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TypeCharInLongLine(benchmark::State& state) {
    typeAt(state, corpus().longLineMiddle);
}
BENCHMARK(BM_TypeCharInLongLine)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Enter in the middle of the text adds a text line, which renumbers every line after it.
void BM_LineSplitMiddle(benchmark::State& state) {
    korin::TextModel& m = loadedModel();
    const int64_t at = m.snap(m.length() / 2);
    for (auto _ : state) {
        const int64_t caret = m.replace(at, 0, "\r\n");
        benchmark::DoNotOptimize(m.rowOfPos(caret));
        m.undo();
    }
}
BENCHMARK(BM_LineSplitMiddle)->Unit(benchmark::kMillisecond);

// Find next as the editor runs it: a window of 1,000,000 positions with no match.
void BM_FindMiss1M(benchmark::State& state) {
    korin::TextModel& m = loadedModel();
    const int64_t from = m.length() / 3;
    for (auto _ : state)
        benchmark::DoNotOptimize(m.find("ZQZQ", from, 1000000, false, false));
}
BENCHMARK(BM_FindMiss1M)->Unit(benchmark::kMillisecond);

} // namespace
