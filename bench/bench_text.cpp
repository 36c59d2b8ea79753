// The document model on a large file: opening it (read, split, wrap, count rows) and
// typing into it with the status bar's line count and caret line/column kept current.
#include "core/text_model.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTargetBytes = 50u * 1000 * 1000;
constexpr int kColumns = 80;

// Small deterministic generator so every run measures the same text.
struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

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
// empty line, and a few lines of more than 100 KB.
const Corpus& corpus() {
    // Never destroyed: the file is removed at exit, after any static destructor ran.
    static const Corpus* const c = [] {
        auto* c = new Corpus;
        Rng r;
        std::string text;
        text.reserve(kTargetBytes + 300000);
        std::size_t nextLong = kTargetBytes / 7;
        while (text.size() < kTargetBytes) {
            std::size_t chars = 20 + r.below(181);
            const bool isLong = text.size() >= nextLong;
            if (isLong) {
                chars = 60000 + r.below(20000); // ~120-160 KB
                nextLong += kTargetBytes / 5;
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
        std::atexit([] { std::remove(corpus().path.c_str()); });
        return c;
    }();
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

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string k = key;
    while (std::getline(in, line))
        if (line.compare(0, k.size(), k) == 0)
            return std::stol(line.substr(k.size() + 1));
    return 0;
}

// Resets the process's peak resident size to the current one (Linux 4.0+).
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

struct OpenResult {
    double seconds;
    double rssPerByte;
    double peakPerByte;
    int64_t rows;
};

// One open in a child process, so that each one starts from a fresh heap the way the
// program does and the memory it takes is measured from that state.
OpenResult openInChild(const Corpus& c) {
    OpenResult r{-1, -1, -1, 0};
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const long baseRss = statusKb("VmRSS:");
        const bool peakOk = resetPeak();
        const auto t0 = std::chrono::steady_clock::now();
        korin::TextModel model;
        model.setColumns(kColumns);
        {
            const FileBytes bytes = readFile(c.path);
            model.load(bytes.view());
        }
        r.rows = model.rowCount();
        const auto t1 = std::chrono::steady_clock::now();
        r.seconds = std::chrono::duration<double>(t1 - t0).count();
        const double fileBytes = static_cast<double>(c.bytes);
        r.rssPerByte = static_cast<double>(statusKb("VmRSS:") - baseRss) * 1024.0 / fileBytes;
        r.peakPerByte =
            peakOk ? static_cast<double>(statusKb("VmHWM:") - baseRss) * 1024.0 / fileBytes : -1;
        const ssize_t n = write(fds[1], &r, sizeof r);
        _exit(n == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    if (pid > 0) {
        if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
            r.seconds = -1;
        waitpid(pid, nullptr, 0);
    }
    close(fds[0]);
    return r;
}

// Open: read the file, split it into lines, wrap every line at 80 columns and count the
// rows. Memory is reported per byte of file: resident growth with the model loaded and
// the file buffer freed, and the peak while both were held.
void BM_Open50MB(benchmark::State& state) {
    const Corpus& c = corpus();
    OpenResult last{};
    for (auto _ : state) {
        last = openInChild(c);
        if (last.seconds < 0) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["file_MB"] = static_cast<double>(c.bytes) / 1e6;
    state.counters["rows"] = static_cast<double>(last.rows);
    state.counters["rss_per_file_byte"] = last.rssPerByte;
    state.counters["peak_per_file_byte"] = last.peakPerByte;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(c.bytes));
}
BENCHMARK(BM_Open50MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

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
