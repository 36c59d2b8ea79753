#include <benchmark/benchmark.h>

#include "core/text_model.h"

static void BM_Placeholder(benchmark::State& state) {
    for (auto _ : state) {
        korin::TextModel m;
        benchmark::DoNotOptimize(m.rowCount());
    }
}
BENCHMARK(BM_Placeholder);
