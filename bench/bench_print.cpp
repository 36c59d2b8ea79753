// The print job's own work on a long document: lines fetched from the editor's model as
// it displays them (80 columns), walked onto the grid and paged at 40 lines, into a sink
// that draws nothing. What a printer or PDF writer adds comes on top of this.
#include "core/print_job.h"
#include "core/text_model.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::size_t kTargetBytes = 5u * 1000 * 1000;
constexpr int kColumns = 80;
constexpr int kLinesPerPage = 40;
const std::string kCode = "\x81\x49"; // ！

struct Rng {
    uint64_t s = 0x2545F4914F6CDD1Dull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Japanese prose in CP932: mostly kana and kanji, some punctuation, digits, half-width
// kana and blanks, lines of 20 to 200 characters with now and then an empty one, and a
// control code now and then so that extended stretches come and go.
std::string japaneseText() {
    Rng r;
    std::string text;
    text.reserve(kTargetBytes + 1000);
    while (text.size() < kTargetBytes) {
        const uint32_t chars = 20 + r.below(181);
        for (uint32_t i = 0; i < chars; ++i) {
            const uint32_t k = r.below(100);
            if (k < 45) {
                text += '\x82';
                text += static_cast<char>(0x9F + r.below(0x53));
            } else if (k < 82) {
                text += static_cast<char>(0x89 + r.below(14));
                const uint32_t t = r.below(188);
                text += static_cast<char>(t < 63 ? 0x40 + t : 0x80 + (t - 63));
            } else if (k < 88) {
                text += k & 1 ? "\x81\x41" : "\x81\x42";
            } else if (k < 92) {
                text += static_cast<char>('0' + r.below(10));
            } else if (k < 95) {
                text += static_cast<char>(0xB1 + r.below(40));
            } else if (k < 96) {
                text += kCode;
            } else {
                text += ' ';
            }
        }
        text += "\r\n";
        if (r.below(12) == 0)
            text += "\r\n";
    }
    return text;
}

korin::TextModel& model() {
    static korin::TextModel* m = [] {
        auto* model = new korin::TextModel;
        model->setColumns(kColumns);
        model->load(japaneseText());
        return model;
    }();
    return *m;
}

class NullSink : public korin::PrintSink {
public:
    int64_t cells = 0;
    int64_t pages = 0;
    void beginDoc() override { pages = 1; }
    void endDoc() override {}
    void abortDoc() noexcept override {}
    void progress(int32_t) override {}
    void newPage() override { ++pages; }
    void setFont(korin::FontKind) override {}
    void textOut(int32_t, int32_t, std::string_view) override {}
    void drawCells(std::span<const korin::WalkCell> c) override {
        cells += static_cast<int64_t>(c.size());
        benchmark::DoNotOptimize(c.data());
    }
};

// A4 at 360 dpi with the default margins and pitches; arg 1 turns the control code on.
void BM_PrintJobNullSink5MB(benchmark::State& state) {
    korin::TextModel& m = model();
    korin::PrintJobSettings s;
    s.printer.MmPerPixelX = s.printer.MmPerPixelY = static_cast<float>(25.4L / 360);
    s.grid.KanjiWidthPx = 60.2f;
    s.CharPitch = 214;
    s.LinePitch = 650;
    s.MarginLeft = s.MarginTop = 20;
    s.PrintFontSize = 12;
    s.ExtFontSize = 14;
    s.PrintYmoji = kLinesPerPage;
    s.TotalLines = static_cast<int32_t>(m.lineListCount());
    s.Copies = 1;
    s.pageNumbers = korin::PageNumbers::Dashes;
    s.ControlCodeEnabled = state.range(0) != 0;
    s.ControlCode = kCode;
    const korin::LineSource lines = [&m](int32_t i, std::string& out) { out = m.rowText(i); };

    int64_t pages = 0;
    for (auto _ : state) {
        NullSink sink;
        korin::runPrintJob(s, lines, sink);
        pages = sink.pages;
        benchmark::DoNotOptimize(sink.cells);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["pages_per_s"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintJobNullSink5MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
