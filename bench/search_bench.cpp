#include <benchmark/benchmark.h>

#include "core/search_engine.h"

namespace {

using quendrix::Wide;

Wide pow10(int n)
{
    Wide value = 1;
    while (n-- > 0) value *= 10;
    return value;
}

/// The per-candidate reference over 10^6 candidates starting at 10^(digits-1).
void BM_ReferenceScan(benchmark::State& state)
{
    const int digits = static_cast<int>(state.range(0));
    const quendrix::SearchRange range{pow10(digits - 1), pow10(digits - 1) + 1'000'000};
    for (auto _ : state) {
        int hits = 0;
        quendrix::scanEachCandidate(range, [&](std::string_view) { ++hits; });
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ReferenceScan)->Arg(7)->Arg(12)->Arg(19)->Unit(benchmark::kMillisecond);

}  // namespace
