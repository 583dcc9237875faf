#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/anybase/length_job.h"
#include "engine/anybase/search_plan.h"
#include "support/bases.h"
#include "support/oracles.h"
#include "support/search_lengths.h"
#include "support/test_support.h"

namespace quendrix {
namespace {

using namespace quendrix::testing;

using testing::isNarcissistic;

TEST(Bases, LongestLengthsAreTheLastThatCanHoldANarcissisticNumber)
{
    const std::map<unsigned, int> known = {{2, 2}, {10, 60}, {16, 116}, {20, 156}, {60, 626}, {1024, 17068}};
    for (const auto& [base, longest] : known) EXPECT_EQ(longestLength(base), longest) << base;
    using boost::multiprecision::pow;
    const auto holds = [](unsigned base, int n) {
        return Natural(n) * pow(Natural(base - 1), static_cast<unsigned>(n)) >=
               pow(Natural(base), static_cast<unsigned>(n - 1));
    };
    for (const unsigned base : compiledBases()) {
        const int n = longestLength(base);
        EXPECT_TRUE(holds(base, n)) << base;
        for (int m = n + 1; m <= n + (base < FirstLargeBase ? 40 : 3); ++m)
            EXPECT_FALSE(holds(base, m)) << base << " " << m;
    }
}

// The large bases share one search, which holds lengths up to the widest numbers it sums in: 2048
// bits, every length up to base 40, fewer above (the digits of a number and the sums of its powers
// fit).
TEST(Bases, TheLongestSearchableLengthsFitTheWidestNumbers)
{
    for (const unsigned base : compiledBases()) {
        const int longest = longestSearchableLength(base);
        EXPECT_LE(longest, longestLength(base)) << base;
        if (base < FirstLargeBase || base <= 40) {
            EXPECT_EQ(longest, longestLength(base)) << base;
            continue;
        }
        EXPECT_LT(Natural(longest) * naturalPower(base - 1, longest), Natural(1) << 2047) << base;
        EXPECT_GE(Natural(longest + 1) * naturalPower(base - 1, longest + 1), Natural(1) << 2046) << base;
        EXPECT_THROW(makeLengthJob(base, longest + 1, 0, 1), std::invalid_argument) << base;
    }
    EXPECT_EQ(longestSearchableLength(1024), 203);
}

/// The published counts of positive narcissistic numbers of the bases whose complete lists are
/// known, with the largest term where it is long.
struct CompleteList {
    unsigned base;
    std::size_t positive;
    const char* largest;
};

TEST(Bases, CompleteSearchesFindThePublishedListsOfBases2To12)
{
    const std::vector<CompleteList> lists = {
        {2, 1, "1"},
        {3, 5, nullptr},
        {4, 11, nullptr},
        {5, 17, nullptr},
        {6, 30, nullptr},
        {7, 59, nullptr},
        {8, 62, nullptr},
        {9, 58, nullptr},
        {10, 88, "115132219018763992565095597973971522401"},
        {11, 134, "8017673815273748650049141076488293469804187443"},
        {12, 87, "1293322607944228808282129427891480792237400471799755787"},
    };
    for (const CompleteList& list : lists) {
        // Bases 11 and 12 take minutes without optimisation; the optimised build checks them.
        if ((UnderSanitizers && list.base >= 11) || !isBaseCompiled(list.base)) continue;
        SCOPED_TRACE(list.base);
        const SearchPlan plan({list.base, 1, longestLength(list.base), std::nullopt, std::nullopt});
        EXPECT_TRUE(plan.coversEverything());
        const std::vector<Natural> hits = searchHits(
            {list.base, 1, longestLength(list.base), std::nullopt, std::nullopt});
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits.front(), 0);
        EXPECT_EQ(hits.size(), list.positive + 1);
        EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end()));
        EXPECT_EQ(std::adjacent_find(hits.begin(), hits.end()), hits.end());
        if (list.largest != nullptr) {
            EXPECT_EQ(hits.back().str(), list.largest);
        }
        for (const Natural& hit : hits) EXPECT_TRUE(isNarcissistic(hit, list.base)) << hit;
    }
}

TEST(Bases, LongHitsAreFoundThoughTheirHeadIsAWordShort)
{
    QUENDRIX_SKIP_UNLESS_BASES(14);
    // The largest base-14 term has 64 digits, whose sums take 49 digits to tell apart; the search
    // follows them in a head of 47 and leaves the rest to the exact test.
    const Natural hit("1768004435759667968771586053417190764759601074528312290420784530698915874");
    const Natural around = naturalPower(14, 55);
    const Natural first = hit - around;
    const Natural last = hit + around;
    EXPECT_EQ(searchHits({14, 64, 64, first, last}), std::vector<Natural>{hit});
    std::vector<Natural> wide;
    makeWideLengthJob(14, 64, first, last)->run({}, wide);
    EXPECT_EQ(wide, std::vector<Natural>{hit});
}

TEST(Bases, HitsThatDifferOnlyInTheirOnesKeepToTheBounds)
{
    QUENDRIX_SKIP_UNLESS_BASES(10);
    // Both hits of each pair share their other digits, so the last choice tests them together;
    // the 39-digit pair is summed in limbs, the 3-digit pair in one word.
    const Natural low39("115132219018763992565095597973971522400");
    const Natural high39 = low39 + 1;
    struct Case {
        int length;
        Natural first;
        Natural last;
        std::vector<Natural> hits;
    };
    const Case cases[] = {
        {3, 370, 371, {370, 371}},
        {3, 370, 370, {370}},
        {3, 371, 371, {371}},
        {3, 371, 999, {371, 407}},
        {39, low39, high39, {low39, high39}},
        {39, low39, low39, {low39}},
        {39, high39, high39, {high39}},
        {39, low39 - 5, low39 - 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.str() + " to " + c.last.str());
        EXPECT_EQ(searchHits({10, c.length, c.length, c.first, c.last}), c.hits);
        std::vector<Natural> wide;
        makeWideLengthJob(10, c.length, c.first, c.last)->run({}, wide);
        std::sort(wide.begin(), wide.end());
        EXPECT_EQ(wide, c.hits);
    }
}

TEST(Bases, EveryBaseAgreesWithAPlainEnumerationOfTheSmallNumbers)
{
    for (const unsigned base : compiledBases()) {
        SCOPED_TRACE(base);
        // Every number with up to `lengths` digits, but not so many that counting them takes long.
        int lengths = 1;
        while (lengths < longestLength(base) && naturalPower(base, lengths + 1) <= 3'000'000) ++lengths;
        const auto end = static_cast<std::uint64_t>(naturalPower(base, lengths));
        std::vector<Natural> expected;
        for (const std::uint64_t number : narcissisticByEnumeration(base, 0, end)) expected.emplace_back(number);
        EXPECT_EQ(searchHits({base, 1, lengths, std::nullopt, std::nullopt}, 1), expected);
    }
}

TEST(Bases, NarrowAndWideTypesAgree)
{
    std::mt19937_64 random(36);
    for (const unsigned base : compiledBases()) {
        SCOPED_TRACE(base);
        // Short lengths whole; long ones in a random slice, which the bounds keep cheap. The large
        // bases, whose widest numbers hold lengths of a hundred digits and more, take slices of
        // their numbers from three digits on, a few hundred numbers wide.
        const bool large = base >= FirstLargeBase;
        const int longest = longestSearchableLength(base);
        const int whole = large ? 2 : UnderSanitizers ? 6 : 8;
        std::vector<int> lengths;
        // Fewer under the sanitizers, where a length takes ten times as long.
        for (int n = 1; n <= std::min(longest, large ? 8 : whole); ++n) lengths.push_back(n);
        for (int i = 0; i < (UnderSanitizers ? 3 : 6) && longest > 8; ++i)
            lengths.push_back(9 + static_cast<int>(random() % static_cast<unsigned>(longest - 8)));
        for (const int length : lengths) {
            Natural first = length == 1 ? Natural(0) : naturalPower(base, length - 1);
            Natural last = naturalPower(base, length) - 1;
            if (length > whole) {
                Natural offset = 0;
                for (int i = 0; i < length; i += 8) offset = (offset << 64) | Natural(random());
                first += offset % (last - first);
                last = std::min(last, first + (large ? Natural(random() % 1000 + 1)
                                                     : naturalPower(base, length / 2) * (random() % 1000 + 1)));
            }
            SCOPED_TRACE(std::to_string(length) + ": " + first.str() + " to " + last.str());
            std::vector<Natural> narrow;
            std::vector<Natural> wide;
            makeLengthJob(base, length, first, last)->run({}, narrow);
            makeWideLengthJob(base, length, first, last)->run({}, wide);
            std::sort(narrow.begin(), narrow.end());
            std::sort(wide.begin(), wide.end());
            EXPECT_EQ(narrow, wide);
            for (const Natural& hit : narrow) {
                EXPECT_TRUE(isNarcissistic(hit, base)) << hit;
                EXPECT_TRUE(hit >= first && hit <= last) << hit;
            }
        }
    }
}

}  // namespace
}  // namespace quendrix
