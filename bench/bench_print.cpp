// The print job's own work on a long document: lines fetched from the editor's model as
// it displays them (80 columns), walked onto the grid and paged at 40 lines, into a sink
// that draws nothing. What a printer or PDF writer adds comes on top of this.
#include "bench/japanese_text.h"
#include "core/print_job.h"
#include "core/text_model.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::size_t kTargetBytes = 5u * 1000 * 1000;
constexpr int kColumns = 80;
constexpr int kLinesPerPage = 40;
const std::string& kCode = korin::bench::kBenchControlCode;

korin::TextModel& model() {
    static korin::TextModel* m = [] {
        auto* model = new korin::TextModel;
        model->setColumns(kColumns);
        model->load(korin::bench::japaneseText(kTargetBytes));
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
    const korin::LineSource lines = [&m](int32_t i, std::string&) { return m.rowView(i); };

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
