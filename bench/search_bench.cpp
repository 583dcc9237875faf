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

namespace {

void runFast(benchmark::State& state, quendrix::SearchRange range)
{
    for (auto _ : state) {
        int hits = 0;
        quendrix::scan(range, [&](std::string_view) { ++hits; });
        benchmark::DoNotOptimize(hits);
    }
}

void BM_FullRange(benchmark::State& state) { runFast(state, {100, pow10(19)}); }
BENCHMARK(BM_FullRange)->Unit(benchmark::kMillisecond);

void BM_FullRangeFromZero(benchmark::State& state) { runFast(state, {0, pow10(19)}); }
BENCHMARK(BM_FullRangeFromZero)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

/// One step of 10^11 candidates among the 19-digit numbers, at the tenth of the range given.
void BM_StepWindow19(benchmark::State& state)
{
    const Wide first = pow10(18) + static_cast<Wide>(state.range(0)) * (pow10(19) - pow10(18) - 100'000'000'000LL) / 9;
    runFast(state, {first, first + 100'000'000'000LL});
}
BENCHMARK(BM_StepWindow19)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

/// Both scans over the same 10^8 candidates, for the speed-up of the multiset search.
void BM_ReferenceScanFirst10To8(benchmark::State& state)
{
    for (auto _ : state) {
        int hits = 0;
        quendrix::scanEachCandidate({0, pow10(8)}, [&](std::string_view) { ++hits; });
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 100'000'000);
}
BENCHMARK(BM_ReferenceScanFirst10To8)->Unit(benchmark::kMillisecond);

void BM_FastScanFirst10To8(benchmark::State& state)
{
    runFast(state, {0, pow10(8)});
    state.SetItemsProcessed(state.iterations() * 100'000'000);
}
BENCHMARK(BM_FastScanFirst10To8)->Unit(benchmark::kMicrosecond);

/// A step that holds the largest 19-digit hit.
void BM_StepWindowWithHit(benchmark::State& state)
{
    const Wide first = static_cast<Wide>(4'929'273'800'000'000'000ULL);
    runFast(state, {first, first + 100'000'000'000LL});
}
BENCHMARK(BM_StepWindowWithHit)->Unit(benchmark::kMicrosecond);

}  // namespace
