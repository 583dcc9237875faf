#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/anybase/length_job.h"
#include "engine/anybase/search_plan.h"
#include "engine/core/length_search.h"
#include "support/bases.h"
#include "support/search_lengths.h"

namespace quendrix {
namespace {

using namespace quendrix::testing;

template <typename Head>
Natural valueOf(const Head& head, unsigned base)
{
    Natural value = 0;
    for (int position = Head::Capacity - 1; position >= 0; --position) value = value * base + head.digit(position);
    return value;
}

/// For random choices of how often the digits from the largest down to some digit d occur, the
/// head's interval (the sum of the chosen multiples in the head, up to it plus the reach of d - 1
/// on the places left, some of them known to hold digits below d - 1) must hold every sum the choice
/// can still reach, divided by base^shift: the exact sum with no smaller digit, and with every
/// place left at d - 1 but the known ones at d - 2. The search narrows to the words below the
/// shared digits, so the interval of a further choice of d - 1 must lie within it.
template <unsigned Base, typename Search>
void checkTablesHoldReachableSums(const typename Search::Tables& tables, int trials, std::mt19937_64& random)
{
    using Head = typename Search::Head;
    const int length = tables.length();
    const Natural scale = naturalPower(Base, tables.shift());
    SCOPED_TRACE("base " + std::to_string(Base) + ", length " + std::to_string(length) + ", head of " +
                 std::to_string(Head::Capacity / Head::DigitsPerWord) + " words, shift " +
                 std::to_string(tables.shift()));
    for (int trial = 0; trial < trials; ++trial) {
        // The last digit chosen; ones and zeros never enter the head.
        const unsigned lowest = 2 + static_cast<unsigned>(random() % (Base - 2));
        int places = length;
        Head low;
        Natural exact = 0;
        for (unsigned digit = Base - 1; digit >= lowest && places > 0; --digit) {
            const int count = static_cast<int>(random() % static_cast<unsigned>(places + 1)) /
                              (digit == lowest ? 1 : 2);
            places -= count;
            low = low + tables.headMultiple(digit, count);
            exact += naturalPower(digit, length) * count;
        }
        const int smaller = static_cast<int>(random() %
                                             static_cast<unsigned>(std::min(places, tables.maxSmaller()) + 1));
        const Head high = low + tables.headReach(lowest - 1, places, smaller);
        const Natural highest = exact + naturalPower(lowest - 1, length) * (places - smaller) +
                                naturalPower(lowest - 2, length) * smaller;
        ASSERT_LE(valueOf(low, Base), exact / scale);
        ASSERT_GE(valueOf(high, Base), highest / scale)
            << "choices down to " << lowest << " with " << places << " places left, " << smaller << " of them smaller";
        if (lowest < 3) continue;
        const int count = static_cast<int>(random() % static_cast<unsigned>(places - smaller + 1));
        const int childSmaller = static_cast<int>(
            random() % static_cast<unsigned>(std::min(places - count, tables.maxSmaller()) + 1));
        const Head childHigh = low + tables.headMultiple(lowest - 1, count) +
                               tables.headReach(lowest - 2, places - count, childSmaller);
        ASSERT_LE(valueOf(childHigh, Base), valueOf(high, Base))
            << "choices down to " << lowest << ", then " << count << " times " << lowest - 1 << " with " << childSmaller
            << " smaller";
    }
}

/// Heads of three words or more are checked both as the search fills them and filled to their
/// last digit, as the search's tasks are cut.
template <unsigned Base, int HeadWords>
void checkHeadHoldsReachableSums(int length, int trials, std::mt19937_64& random)
{
    using Search = LengthSearch<Base, FixedNumber<2048>, HeadWords, LongDigitCounts<Base>>;
    using Tables = typename Search::Tables;
    checkTablesHoldReachableSums<Base, Search>(Tables(length), trials, random);
    if (Tables::headDigitsFor(length) != Tables::HeadDigits)
        checkTablesHoldReachableSums<Base, Search>(Tables(length, Tables::HeadDigits), trials, random);
}

TEST(HeadMargin, EveryReachableSumStaysInsideTheHeadsInterval)
{
    std::mt19937_64 random(5);
    // Lengths longer than the head, so that it holds rounded sums, in bases of every digit width.
    for (int length = 17; length <= 23; ++length) {
        checkHeadHoldsReachableSums<3, 1>(length, 300, random);
        checkHeadHoldsReachableSums<4, 1>(length, 300, random);
    }
    for (int length = 20; length <= 60; length += 5) {
        checkHeadHoldsReachableSums<5, 1>(length, 300, random);
        checkHeadHoldsReachableSums<7, 2>(length + 20, 300, random);
        checkHeadHoldsReachableSums<10, 1>(length, 300, random);
        checkHeadHoldsReachableSums<10, 2>(length, 300, random);
        checkHeadHoldsReachableSums<10, 3>(length + 10, 300, random);
        checkHeadHoldsReachableSums<12, 2>(length, 300, random);
        checkHeadHoldsReachableSums<16, 3>(length + 30, 300, random);
        checkHeadHoldsReachableSums<20, 2>(length, 300, random);
        checkHeadHoldsReachableSums<36, 3>(length, 300, random);
    }
}

TEST(HeadMargin, RangesAroundHitsFindThemInEveryHeadSize)
{
    QUENDRIX_SKIP_UNLESS_BASES(11);
    // The hits of base 11 longer than the narrowest head, searched in ranges that end just
    // below, at and just above them, with the narrow and the wide types.
    const SearchRequest request{11, 20, longestLength(11), std::nullopt, std::nullopt};
    std::vector<std::pair<Natural, int>> hits;
    searchLengths(request, 2, [&](const LengthHits& length) {
        for (const Natural& hit : length.hits) hits.emplace_back(hit, length.length);
        return true;
    });
    ASSERT_GT(hits.size(), 40U);
    for (const auto& [hit, length] : hits) {
        for (const Natural& first : std::vector<Natural>{hit - 1000, hit - 1, hit, hit + 1}) {
            for (const Natural& last : std::vector<Natural>{hit - 1, hit, hit + 1, hit + 1000}) {
                if (first > last) continue;
                std::vector<Natural> expected;  // a hit may have a neighbour one apart
                for (const auto& other : hits)
                    if (other.first >= first && other.first <= last) expected.push_back(other.first);
                for (const bool wide : {false, true}) {
                    std::vector<Natural> found;
                    (wide ? makeWideLengthJob(11, length, first, last) : makeLengthJob(11, length, first, last))
                        ->run({}, found);
                    std::sort(found.begin(), found.end());
                    EXPECT_EQ(found, expected) << hit << " in " << first << " to " << last << (wide ? " (wide)" : "");
                }
            }
        }
    }
}

}  // namespace
}  // namespace quendrix
