/*
 * Compares scan with scanEachCandidate, which serves as the reference, and then with the published
 * numbers. outcomeOf runs either one on a range and gathers hits, result and error into one
 * Outcome, so a run that throws can be compared like one that returns. The ranges come from whole
 * digit lengths, the neighbourhood of hits and powers of ten, seeded random draws and edge cases.
 * The last test takes its windows from computeRange and expects in them just the entries of
 * fullList that lie inside.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/oracles.h"
#include "support/published_numbers.h"
#include "support/test_support.h"
#include "window/run/run_range.h"

namespace quendrix {
namespace {

using namespace quendrix::testing;

using testing::pow10;
using testing::wideText;

struct Outcome {
    std::vector<std::string> hits;
    unsigned foundCount = 0;
    Wide handedBack = 0;
    std::string error;

    bool operator==(const Outcome&) const = default;
};

// Hits passed on before a RunError stay in the outcome, while foundCount and handedBack keep their
// zeros because the assignments after the call are skipped. Comparing two outcomes therefore also
// shows whether both threw after the same hits.
template <typename Scan>
Outcome outcomeOf(Scan scanFunction, const SearchRange& range)
{
    Outcome outcome;
    try {
        const ScanResult result = scanFunction(range, [&](std::string_view hit) { outcome.hits.emplace_back(hit); });
        outcome.foundCount = result.foundCount;
        outcome.handedBack = result.handedBack;
    } catch (const RunError& error) {
        outcome.error = error.what();
    }
    return outcome;
}

std::string describe(const SearchRange& range)
{
    std::string text = wideText(range.start);
    text.append(" to ").append(wideText(range.end));
    return text;
}

void expectSameAsReference(const SearchRange& range)
{
    const Outcome fast = outcomeOf(scan, range);
    const Outcome reference = outcomeOf(scanEachCandidate, range);
    EXPECT_EQ(fast.hits, reference.hits) << describe(range);
    EXPECT_EQ(fast.foundCount, reference.foundCount) << describe(range);
    EXPECT_EQ(fast.handedBack, reference.handedBack) << describe(range);
    EXPECT_EQ(fast.error, reference.error) << describe(range);
}

// The end is exclusive, so this covers 0 to 10^19 - 1. These numbers fit into 64 bits, whose
// maximum is about 1.8 * 10^19, so std::stoull does not overflow.
std::vector<std::uint64_t> fullList()
{
    std::vector<std::uint64_t> hits;
    scan({0, pow10(19)}, [&](std::string_view hit) { hits.push_back(std::stoull(std::string(hit))); });
    return hits;
}

TEST(FastScan, MatchesTheReferenceOnEveryLengthUpToEight)
{
    // Seven under the sanitizers, where the reference takes ten times as long.
    const int longest = testing::UnderSanitizers ? 7 : 8;
    for (int n = 1; n <= longest; ++n) {
        SCOPED_TRACE(n);
        // Length 1 starts at 0, since pow10(0) is 1 and would leave 0 out; n = 3 gives 100 to
        // 1000.
        expectSameAsReference({n == 1 ? 0 : pow10(n - 1), pow10(n)});
    }
    // One range over all these lengths makes the scan cross from each length to the next.
    expectSameAsReference({0, pow10(longest)});
}

TEST(FastScan, MatchesTheReferenceAroundHitsAndPowersOfTen)
{
    std::vector<Wide> anchors;
    for (const std::uint64_t hit : fullList()) anchors.push_back(static_cast<Wide>(hit));
    for (int n = 1; n <= 19; ++n) anchors.push_back(pow10(n));
    for (const Wide anchor : anchors) {
        for (const Wide low : {anchor - 1000, anchor - 1, anchor, anchor + 1}) {
            for (const Wide high : {anchor, anchor + 1, anchor + 2, anchor + 1000}) {
                // Clamping keeps negative starts out, which have their own test: anchor 153 with
                // low -847 starts at 0. Pairs such as 154 to 153 remain, so empty and reversed
                // ranges are compared too.
                const SearchRange range{std::max<Wide>(low, 0), std::min(high, pow10(19))};
                expectSameAsReference(range);
            }
        }
    }
}

TEST(FastScan, MatchesTheReferenceOnRandomRanges)
{
    // The fixed seed draws the same ranges in every run, so a failure can be repeated.
    std::mt19937_64 random(20261215);
    for (int i = 0; i < (testing::UnderSanitizers ? 600 : 3000); ++i) {
        // The length is drawn before the number, since an even draw below 10^19 would give 19
        // digits nine times in ten.
        const int length = 1 + static_cast<int>(random() % 19);
        const Wide lengthStart = length == 1 ? 0 : pow10(length - 1);
        const Wide lengthSize = pow10(length) - lengthStart;
        const Wide start = lengthStart + static_cast<Wide>(random() % static_cast<std::uint64_t>(lengthSize));
        const int sizeDigits = static_cast<int>(random() % 7);  // up to about 10^6
        // With sizeDigits 0 the remainder is taken by 1, so the size is 0 and the range is empty.
        const Wide size = static_cast<Wide>(random() % static_cast<std::uint64_t>(pow10(sizeDigits)));
        expectSameAsReference({start, std::min(start + size, pow10(19))});
    }
}

TEST(FastScan, MatchesTheReferenceOnStartsItNeverScans)
{
    const std::vector<SearchRange> ranges = {
        {-1, 1000},         {-1, pow10(19)},         // negative: the integer error before any hit
        {5000, 1000},       {pow10(19), pow10(19)},  // start at or above the end
        {TwoToThe64, 1000}, {TwoToThe64, pow10(19)}, {0, 0}, {999, 1000}, {pow10(19) - 1, pow10(19)},
    };
    for (const auto& range : ranges) expectSameAsReference(range);
}

TEST(FastScan, FindsExactlyTheNarcissisticNumbersOfAllNineteenLengths)
{
    const std::vector<std::uint64_t> hits = fullList();
    EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end()));
    // is_sorted lets equal neighbours pass, so duplicates need this second check.
    EXPECT_EQ(std::adjacent_find(hits.begin(), hits.end()), hits.end());
    for (const std::uint64_t hit : hits) EXPECT_TRUE(isNarcissistic(hit, 10)) << hit;

    // The length is tested before the conversion, because std::stoull throws on numbers too long
    // for 64 bits.
    std::vector<std::uint64_t> published{0};
    for (const std::string& number : PublishedNarcissisticNumbers)
        if (number.size() <= 19) published.push_back(std::stoull(number));
    EXPECT_EQ(hits, published);
    EXPECT_EQ(hits.size(), 51U);  // 0 to 9 and the 41 with three digits or more
}

TEST(FastScan, StepWindowsFindWhatTheFullListHasInThem)
{
    const std::vector<std::uint64_t> all = fullList();
    std::mt19937_64 random(42);
    // Each start lies at most StepSize - 1 below its hit, so the window of StepSize numbers still
    // reaches the hit.
    std::vector<Wide> starts;
    for (const std::uint64_t hit : all)
        starts.push_back(static_cast<Wide>(hit) - static_cast<Wide>(random() % StepSize));
    // These starts stay below 9.9 * 10^18 and so have 19 digits.
    for (int i = 0; i < 200; ++i)
        starts.push_back(pow10(18) + static_cast<Wide>(random() % 8'900'000'000'000'000'000ULL));

    for (const Wide start : starts) {
        // Small hits can give starts below 100, even negative ones, which lie under the three
        // digits asked for below.
        if (start < 100) continue;
        const std::string text = wideText(start);
        const ComputedRange computed = computeRange(3, 19, text, true, ",");
        ASSERT_FALSE(computed.startRejected);
        ASSERT_EQ(computed.range.start, start);
        ASSERT_EQ(computed.range.end, std::min(start + static_cast<Wide>(StepSize), pow10(19)));

        std::vector<std::string> expected;
        for (const std::uint64_t hit : all)
            if (static_cast<Wide>(hit) >= computed.range.start && static_cast<Wide>(hit) < computed.range.end)
                expected.push_back(std::to_string(hit));
        EXPECT_EQ(outcomeOf(scan, computed.range).hits, expected) << text;
    }
}

}  // namespace
}  // namespace quendrix
