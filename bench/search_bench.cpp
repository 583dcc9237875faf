#include <benchmark/benchmark.h>

#include "support/oracles.h"
#include "support/search_lengths.h"

namespace {

using quendrix::SearchRange;
using quendrix::Wide;

constexpr Wide Step = static_cast<Wide>(quendrix::StepSize);

Wide pow10(int n)
{
    Wide value = 1;
    while (n-- > 0) value *= 10;
    return value;
}

/// Runs one scan over the range repeatedly and reports candidates per second.
void runScan(benchmark::State& state, decltype(&quendrix::scan) scanFunction, SearchRange range)
{
    for (auto _ : state) {
        int hits = 0;
        scanFunction(range, [&](std::string_view) { ++hits; });
        benchmark::DoNotOptimize(hits);
    }
    // A double: the full range times the iterations overflows a 64-bit item count.
    state.counters["candidates"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(range.end - range.start),
        benchmark::Counter::kIsRate);
}

/// The per-candidate reference over 10^6 candidates starting at 10^(digits-1).
void BM_ReferenceScan(benchmark::State& state)
{
    const Wide first = pow10(static_cast<int>(state.range(0)) - 1);
    runScan(state, quendrix::testing::scanEachCandidate, {first, first + 1'000'000});
}
BENCHMARK(BM_ReferenceScan)->Arg(7)->Arg(12)->Arg(19)->Unit(benchmark::kMillisecond);

/// Both scans over the same first 10^8 candidates, for the speed-up of the multiset search.
void BM_ReferenceScanFirst10To8(benchmark::State& state)
{
    runScan(state, quendrix::testing::scanEachCandidate, {0, pow10(8)});
}
BENCHMARK(BM_ReferenceScanFirst10To8)->Unit(benchmark::kMillisecond);

void BM_FastScanFirst10To8(benchmark::State& state) { runScan(state, quendrix::scan, {0, pow10(8)}); }
BENCHMARK(BM_FastScanFirst10To8)->Unit(benchmark::kMicrosecond);

/// Every number with 3 to 19 digits, and with a start of 0.
void BM_FullRange(benchmark::State& state) { runScan(state, quendrix::scan, {100, pow10(19)}); }
BENCHMARK(BM_FullRange)->Unit(benchmark::kMillisecond);

void BM_FullRangeFromZero(benchmark::State& state) { runScan(state, quendrix::scan, {0, pow10(19)}); }
BENCHMARK(BM_FullRangeFromZero)->Unit(benchmark::kMillisecond);

/// One step among the 19-digit numbers, at the tenth of their range given.
void BM_StepWindow19(benchmark::State& state)
{
    const Wide first = pow10(18) + static_cast<Wide>(state.range(0)) * (pow10(19) - pow10(18) - Step) / 9;
    runScan(state, quendrix::scan, {first, first + Step});
}
BENCHMARK(BM_StepWindow19)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

/// A step that holds the largest 19-digit hit.
void BM_StepWindowWithHit(benchmark::State& state)
{
    const Wide first = static_cast<Wide>(4'929'273'800'000'000'000ULL);
    runScan(state, quendrix::scan, {first, first + Step});
}
BENCHMARK(BM_StepWindowWithHit)->Unit(benchmark::kMicrosecond);

/// A search of lengths range(1) to range(2) (0: the longest that can hold a hit) of base
/// range(0) on range(3) threads, with the digit choices it examines and their cost.
void BM_CompleteSearch(benchmark::State& state)
{
    const auto base = static_cast<unsigned>(state.range(0));
    const int upper = state.range(2) == 0 ? quendrix::longestLength(base) : static_cast<int>(state.range(2));
    const quendrix::SearchRequest request{base, static_cast<int>(state.range(1)), upper, std::nullopt, std::nullopt};
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        std::size_t hits = 0;
        nodes = quendrix::testing::searchLengths(request, static_cast<unsigned>(state.range(3)),
                                                 [&](const quendrix::LengthHits& length) {
                                                     hits += length.hits.size();
                                                     return true;
                                                 })
                    .nodes;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["ns/node"] = benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Base ten as the window and the command line search it, and the complete searches of bases 11 and 12.
BENCHMARK(BM_CompleteSearch)
    ->ArgNames({"base", "lower", "upper", "threads"})
    ->Args({10, 1, 39, 1})
    ->Args({10, 1, 39, 2})
    ->Args({10, 1, 60, 1})
    ->Args({10, 1, 60, 2})
    ->Args({10, 3, 19, 1})
    ->Args({11, 1, 0, 1})
    ->Args({11, 1, 0, 2})
    ->Args({12, 1, 0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The cost of a digit choice in every base from 2 to 36, those with searches of their own or of a group: each base's
/// lengths from 1 up to where a search takes a few tenths of a second, on one thread.
void BaseCostArguments(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"base", "lower", "upper", "threads"});
    for (int base = 2; base <= 36; ++base) {
        // Some 10^7 to 10^8 choices: the node counts grow about sevenfold a base above ten.
        const int upper = base <= 9    ? 0
                          : base <= 11 ? 36
                          : base <= 12 ? 34
                          : base <= 14 ? 28
                          : base <= 16 ? 24
                          : base <= 19 ? 20
                          : base <= 23 ? 16
                          : base <= 29 ? 14
                                       : 12;
        benchmark->Args({base, 1, upper, 1});
    }
}
BENCHMARK(BM_CompleteSearch)->Apply(BaseCostArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The large bases, which share one search, by length: the longest lengths a minute holds in
/// each range of bases, on one thread.
BENCHMARK(BM_CompleteSearch)
    ->ArgNames({"base", "lower", "upper", "threads"})
    ->Args({37, 1, 7, 1})
    ->Args({60, 1, 7, 1})
    ->Args({128, 1, 5, 1})
    ->Args({256, 1, 4, 1})
    ->Args({1000, 1, 3, 1})
    ->Args({1024, 1, 3, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
