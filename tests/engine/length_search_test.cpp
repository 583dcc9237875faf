/*
 * Checks the base-ten search against the published narcissistic numbers, and its number types and
 * head sizes against each other. Hits are reached in two ways: searchAll passes a request to
 * searchLengths, which can span several lengths and threads, while searchOneLength runs
 * LengthSearch directly on one length with a chosen number type, head and digit counts. Both give
 * decimal text, the common form in which results of different types are compared with each other
 * and with publishedWithin. Whole vectors are compared, so a missed, false or repeated hit fails
 * the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/anybase/search_plan.h"
#include "engine/core/length_search.h"
#include "support/bases.h"
#include "support/oracles.h"
#include "support/published_numbers.h"
#include "support/search_lengths.h"
#include "support/wide_numbers.h"

namespace quendrix {
namespace {

using namespace quendrix::testing;

using testing::isNarcissistic;
using testing::PublishedNarcissisticNumbers;

// The parse result is dereferenced unchecked, so the text must be a valid decimal number.
WideNumber wide(const std::string& text) { return *parseDecimal<WideNumber>(text); }

/// 0 and the published numbers within [first, last].
std::vector<std::string> publishedWithin(const WideNumber& first, const WideNumber& last)
{
    std::vector<std::string> expected;
    if (first == 0) expected.emplace_back("0");
    // Keeps the order of the list. The callers compare the result with hits in ascending order, so
    // the list has to be ascending too.
    for (const std::string& number : PublishedNarcissisticNumbers)
        if (wide(number) >= first && wide(number) <= last) expected.push_back(number);
    return expected;
}

/// A base-ten search with optional bounds.
SearchRequest decimalRequest(int lower, int upper, std::optional<WideNumber> first = std::nullopt,
                             std::optional<WideNumber> last = std::nullopt)
{
    SearchRequest request{10, lower, upper, std::nullopt, std::nullopt};
    // A bound left out stays nullopt, and the lengths from lower to upper are then searched to
    // their ends.
    if (first) request.first = Natural(*first);
    if (last) request.last = Natural(*last);
    return request;
}

// Hits are joined in the order in which the lengths are delivered and are not sorted here, so a
// comparison with publishedWithin also checks the order across lengths and threads.
std::vector<std::string> searchAll(const SearchRequest& request, unsigned threads = 1)
{
    std::vector<std::string> hits;
    searchLengths(request, threads, [&](const LengthHits& length) {
        for (const Natural& hit : length.hits) hits.push_back(hit.str());
        return true;
    });
    return hits;
}

/// One length searched with a given number type and head, as sorted decimal text.
template <typename Number, int HeadWords, typename Counts = DigitCounts<10>>
std::vector<std::string> searchOneLength(int length, const WideNumber& first, const WideNumber& last)
{
    std::vector<Number> found;
    // The casts narrow the bounds, so the caller must choose a Number that can hold both.
    LengthSearch<10, Number, HeadWords, Counts>(length, static_cast<Number>(first), static_cast<Number>(last))
        .run(found);
    std::vector<std::string> hits;
    for (const Number& hit : found) hits.push_back(decimalText(hit));
    // Text order is numeric order here only because the hits of one length have equally many
    // digits; across lengths "1634" would sort before "407".
    std::sort(hits.begin(), hits.end());
    return hits;
}

// Sixty digits are enough for base ten: a number of 61 digits is at least 10^60, while 61 * 9^61,
// the largest sum its digits can give, is just below that.
TEST(CompleteSearch, FindsEveryPublishedNumberUpToSixtyDigitsAndNothingElse)
{
    QUENDRIX_SKIP_UNLESS_BASES(10);
    std::vector<int> lengths;
    std::vector<std::string> hits;
    const LengthSearchResult result = searchLengths(decimalRequest(1, 60), 2, [&](const LengthHits& length) {
        lengths.push_back(length.length);
        for (const Natural& hit : length.hits) {
            EXPECT_EQ(static_cast<int>(hit.str().size()), length.length) << hit;
            hits.push_back(hit.str());
        }
        return true;
    });

    // The callback must come once for each length and in ascending order, also for lengths without
    // hits, such as 2.
    std::vector<int> everyLength(60);
    for (int i = 0; i < 60; ++i) everyLength[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(lengths, everyLength);
    EXPECT_EQ(hits, publishedWithin(0, wideTenToThe(60) - 1));
    EXPECT_EQ(result.hits, 89U);
    EXPECT_FALSE(result.stopped);
    for (const std::string& hit : hits) EXPECT_TRUE(isNarcissistic(Natural(hit), 10)) << hit;
}

TEST(CompleteSearch, StopsWhenALengthCallbackSaysSo)
{
    QUENDRIX_SKIP_UNLESS_BASES(10);
    std::vector<int> lengths;
    const LengthSearchResult result = searchLengths(decimalRequest(3, 20), 2, [&](const LengthHits& length) {
        lengths.push_back(length.length);
        // False at length 5 ends the search, but that length has been delivered and still counts
        // in result.hits. Length 6 must not arrive, even with a second thread at work.
        return length.length < 5;
    });
    EXPECT_EQ(lengths, (std::vector<int>{3, 4, 5}));
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.hits, 10U);  // 4 + 3 + 3
}

// Nineteen digits are the most whose numbers all fit in 64 bits: 10^19 - 1 is below 2^64, about
// 1.8 * 10^19, and 10^20 - 1 is not.
TEST(LengthSearch, EveryNumberTypeAndHeadAgreesBelowTenToTheNineteen)
{
    std::vector<WideNumber> hits;
    for (const std::string& number : PublishedNarcissisticNumbers)
        if (number.size() <= 19) hits.push_back(wide(number));
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 400; ++i) {
        // Every other range starts a little below a hit, so that the types have hits to agree on.
        const WideNumber& hit = hits[random() % hits.size()];
        const int length = i % 2 == 0 ? 1 + static_cast<int>(random() % 19) : static_cast<int>(decimalText(hit).size());
        const WideNumber lengthFirst = length == 1 ? WideNumber(0) : wideTenToThe(length - 1);
        const WideNumber lengthSize = wideTenToThe(length) - lengthFirst;
        // The random power of ten spreads the distances over all magnitudes; a modulus of 1 makes
        // the range start at the hit itself.
        const WideNumber below = WideNumber(random()) %
                                 wideTenToThe(static_cast<int>(random() % static_cast<unsigned>(length)));
        // The inner min keeps the subtraction from passing zero, and the max keeps the start
        // within the length: for the hit 153 and a distance of 99, 54 becomes 100.
        const WideNumber first = i % 2 == 0 ? lengthFirst + WideNumber(random()) % lengthSize
                                            : std::max(lengthFirst, hit - std::min(hit, below));
        const WideNumber size = WideNumber(random()) %
                                wideTenToThe(static_cast<int>(random() % static_cast<unsigned>(length + 1)));
        // LengthSearch takes one length, so the range is cut at the length's last number. A size
        // of 0 leaves a range of a single number.
        const WideNumber last = std::min(first + size, wideTenToThe(length) - 1);
        SCOPED_TRACE(decimalText(first) + " to " + decimalText(last));

        const std::vector<std::string> expected = searchOneLength<std::uint64_t, 1, SmallDigitCounts<10>>(length, first,
                                                                                                          last);
        EXPECT_EQ(expected, publishedWithin(first, last));
        // The extra parentheses keep the macro from splitting its arguments at the commas of the
        // template argument list.
        EXPECT_EQ((searchOneLength<std::uint64_t, 1>(length, first, last)), expected);
        EXPECT_EQ((searchOneLength<UInt128, 1>(length, first, last)), expected);
        EXPECT_EQ((searchOneLength<UInt128, 2>(length, first, last)), expected);
        EXPECT_EQ((searchOneLength<WideNumber, 2>(length, first, last)), expected);
        EXPECT_EQ((searchOneLength<WideNumber, 3>(length, first, last)), expected);
    }
}

// Thirty-eight digits are the most whose numbers all fit in 128 bits, as 2^128 is about 3.4 *
// 10^38.
TEST(LengthSearch, The128BitAndWidePathsAgreeUpToThirtyEightDigits)
{
    std::vector<WideNumber> hits;
    for (const std::string& number : PublishedNarcissisticNumbers)
        if (number.size() >= 20 && number.size() <= 38) hits.push_back(wide(number));
    std::mt19937_64 random(38);
    for (int i = 0; i < 150; ++i) {
        const WideNumber& hit = hits[random() % hits.size()];
        const int length = i % 2 == 0 ? 20 + static_cast<int>(random() % 19)
                                      : static_cast<int>(decimalText(hit).size());
        const WideNumber lengthFirst = wideTenToThe(length - 1);
        // One 64-bit draw ends near 1.8 * 10^19 and could not reach across even the 9 * 10^19
        // numbers of 20 digits, so two are joined.
        const WideNumber random128 = WideNumber(random()) << 64 | WideNumber(random());
        // No guard against passing zero is needed here: the distance is below 10^19, and each hit
        // has at least 20 digits.
        const WideNumber first = i % 2 == 0 ? lengthFirst + random128 % (wideTenToThe(length) - lengthFirst)
                                            : std::max(lengthFirst,
                                                       hit - random128 % wideTenToThe(static_cast<int>(random() % 20)));
        const WideNumber size = (WideNumber(random()) << 64 | WideNumber(random())) %
                                wideTenToThe(static_cast<int>(random() % 30));
        const WideNumber last = std::min(first + size, wideTenToThe(length) - 1);
        SCOPED_TRACE(decimalText(first) + " to " + decimalText(last));

        const std::vector<std::string> expected = searchOneLength<UInt128, 2>(length, first, last);
        EXPECT_EQ(expected, publishedWithin(first, last));
        EXPECT_EQ((searchOneLength<WideNumber, 3>(length, first, last)), expected);
        if (length <= 31) {
            EXPECT_EQ((searchOneLength<UInt128, 2, SmallDigitCounts<10>>(length, first, last)), expected);
        }
    }
    // Whole lengths, where the 128-bit path serves the command-line search.
    for (const int length : {20, 23, 29, 33, 38}) {
        SCOPED_TRACE(length);
        const WideNumber first = wideTenToThe(length - 1);
        const WideNumber last = wideTenToThe(length) - 1;
        EXPECT_EQ((searchOneLength<UInt128, 2>(length, first, last)),
                  (searchOneLength<WideNumber, 3>(length, first, last)));
    }
}

TEST(CompleteSearch, RangesEndingAtAndAroundHitsAndPowersOfTenFrom20To60Digits)
{
    QUENDRIX_SKIP_UNLESS_BASES(10);
    std::vector<WideNumber> anchors;
    for (const std::string& number : PublishedNarcissisticNumbers)
        if (number.size() >= 20) anchors.push_back(wide(number));
    // From the first number of 20 digits to 10^60, one past the largest number searched.
    for (int exponent = 19; exponent <= 60; ++exponent) anchors.push_back(wideTenToThe(exponent));

    const WideNumber largest = wideTenToThe(60) - 1;
    for (const WideNumber& anchor : anchors) {
        for (const WideNumber& first : {anchor - 1000, anchor - 1, anchor, anchor + 1}) {
            for (const WideNumber& lastWanted : {anchor - 1, anchor, anchor + 1, anchor + 1000}) {
                const WideNumber last = std::min(lastWanted, largest);
                // Of the 16 pairs around an anchor three are empty, such as anchor + 1 to anchor,
                // which leaves 13. For 10^60 the cut to the largest number empties more.
                if (first > last) continue;
                // The lengths follow from the bounds, so a range across a power of ten takes in
                // two: 10^20 - 1 has 20 digits and 10^20 has 21.
                const int lower = static_cast<int>(decimalText(first).size());
                const int upper = static_cast<int>(decimalText(last).size());
                SCOPED_TRACE(decimalText(first) + " to " + decimalText(last));
                EXPECT_EQ(searchAll(decimalRequest(lower, upper, first, last)), publishedWithin(first, last));
            }
        }
    }
}

// The bounds have 19 and 23 digits, so the requested lengths 3 to 18, 24 and 25 lie wholly outside
// them and must add nothing. Both bounds are hits themselves and must be found, as the range
// includes its ends.
TEST(CompleteSearch, BoundsCutTheRangeOnEveryThreadCount)
{
    QUENDRIX_SKIP_UNLESS_BASES(10);
    const WideNumber first = wide("1517841543307505039");
    const WideNumber last = wide("28361281321319229463398");
    for (const unsigned threads : {1U, 2U, 5U}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(searchAll(decimalRequest(3, 25, first, last), threads), publishedWithin(first, last));
        EXPECT_EQ(searchAll(decimalRequest(20, 20), threads), std::vector<std::string>{"63105425988599693916"});
    }
}

}  // namespace
}  // namespace quendrix
