#ifdef KORIN_BENCH_GUI

// What a screen reader asks of the grid edit at every key, on a 5 MB document: the
// character and the word at an offset. Each answer must come in a fraction of a frame,
// however large the text.
#include "bench/gui_app.h"
#include "bench/japanese_text.h"
#include "platform/gridedit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using korin::bench::guiApp;

korin::GridEdit& bigEdit() {
    static korin::GridEdit* edit = [] {
        guiApp();
        auto* e = new korin::GridEdit;
        e->setGrid(80, 8, 16);
        e->resize(e->sizeHint());
        e->loadBytes(korin::bench::japaneseText(5u * 1000 * 1000));
        e->show();
        return e;
    }();
    return *edit;
}

// One answer at a time at offsets spread over the text, timed one by one so that the
// median can be reported.
void textAtOffset(benchmark::State& state, QAccessible::TextBoundaryType type) {
    korin::GridEdit& e = bigEdit();
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(&e)->textInterface();
    const int count = t->characterCount();
    korin::bench::BenchRng r;
    std::vector<double> samples;
    qsizetype sink = 0;
    for (auto _ : state) {
        const int offset = static_cast<int>(r.below(static_cast<uint32_t>(count)));
        int from = 0, to = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const QString piece = t->textAtOffset(offset, type, &from, &to);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        samples.push_back(s);
        sink += piece.size() + from + to;
    }
    benchmark::DoNotOptimize(sink);
    std::sort(samples.begin(), samples.end());
    if (!samples.empty())
        state.counters["median_us"] = samples[samples.size() / 2] * 1e6;
}

void BM_AccessibleCharAtOffset5MB(benchmark::State& state) {
    textAtOffset(state, QAccessible::CharBoundary);
}
BENCHMARK(BM_AccessibleCharAtOffset5MB)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_AccessibleWordAtOffset5MB(benchmark::State& state) {
    textAtOffset(state, QAccessible::WordBoundary);
}
BENCHMARK(BM_AccessibleWordAtOffset5MB)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace

#endif
