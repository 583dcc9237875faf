#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/anybase/length_job.h"
#include "support/bases.h"
#include "support/descents.h"
#include "support/search_lengths.h"
#include "support/test_support.h"

namespace quendrix {
namespace {

using namespace quendrix::testing;

// A prefix may fix as many levels as the walk chooses digits at run time: runs with the deeper
// prefixes under a task together find exactly its hits, and through every branch down to the
// deepest prefixes the counts of choices add up to the task's (the estimate's accounting).
TEST(Estimate, TheDescentThroughEveryBranchFindsAndCountsWhatTheSearchDoes)
{
    std::mt19937_64 random(35);
    for (const unsigned base : compiledBases()) {
        SCOPED_TRACE(base);
        const int longest = longestLength(base);
        for (int i = 0; i < (UnderSanitizers ? 3 : 6); ++i) {
            // Short lengths whole, or cut by bounds; long ones in a random slice, which the bounds
            // keep cheap. In the large bases, where the descent through every branch passes hundreds
            // of levels of zeros before the subtrees are small, lengths up to three, in a thin slice.
            const bool large = base >= FirstLargeBase;
            const int length = 1 + static_cast<int>(random() % static_cast<unsigned>(large ? 3 : longest));
            Natural first = length == 1 ? Natural(0) : naturalPower(base, length - 1);
            Natural last = naturalPower(base, length) - 1;
            if (length > (large ? 2 : 6)) {
                first += Natural(random()) * naturalPower(base, length / 2) % (last - first);
                last = std::min(last, first + (large ? Natural(random() % 100000 + 1)
                                                     : naturalPower(base, length / 2) * (random() % 1000 + 1)));
            } else if (i % 2 == 1 && length > 2) {
                first += (last - first) / 3;
                last -= (last - first) / 3;
            }
            SCOPED_TRACE(std::to_string(length) + ": " + first.str() + " to " + last.str());
            const auto job = makeLengthJob(base, length, first, last);
            std::vector<std::vector<int>> prefixes = {{}};
            job->prefixes(std::min(2, static_cast<int>(base) - 2), [&](std::span<const int> prefix) {
                if (random() % 4 == 0) prefixes.emplace_back(prefix.begin(), prefix.end());
            });
            for (const std::vector<int>& prefix : prefixes) {
                std::vector<Natural> searched;
                std::vector<Natural> walked;
                const std::uint64_t nodes = job->run(prefix, searched);
                EXPECT_EQ(runEveryWay(*job, prefix, walked), nodes);
                std::sort(searched.begin(), searched.end());
                std::sort(walked.begin(), walked.end());
                EXPECT_EQ(walked, searched);
            }
        }
    }
}

TEST(Estimate, PrefixesReachAsDeepAsTheWalkChoosesDigitsAtRunTime)
{
    const std::map<unsigned, int> deepest = {{2, 0}, {3, 1}, {10, 2}, {11, 4}, {13, 6}, {16, 9}, {17, 12}, {20, 15}};
    for (const auto& [base, levels] : deepest) {
        if (!isBaseCompiled(base)) continue;
        const int length = std::min(12, longestLength(base));
        const auto job = makeLengthJob(base, length, naturalPower(base, length - 1), naturalPower(base, length) - 1);
        EXPECT_EQ(job->maxPrefixLevels(), levels) << base;
        std::vector<Natural> hits;
        EXPECT_THROW(job->run(std::vector<int>(static_cast<std::size_t>(levels) + 1), hits), std::invalid_argument);
        EXPECT_THROW(job->prefixes(levels + 1, [](std::span<const int>) {}), std::invalid_argument);
    }
}

// Knuth's estimate is unbiased: the mean of many descents comes near the true count, within a few
// of its standard errors, where an estimate that weighed a level wrongly would be off by a
// multiple. The descents are drawn by fixed seeds, so the test gives the same answer every time.
TEST(Estimate, TheMeanOfManyDescentsComesNearTheCount)
{
    struct Case {
        unsigned base;
        int length;
        std::vector<int> prefix;
    };
    const std::vector<Case> cases = {{10, 39, {}}, {13, 40, {}},  {14, 30, {2, 3}},
                                     {16, 26, {}}, {17, 24, {1}}, {32, 11, {}}};
    for (const Case& c : cases) {
        if (!isBaseCompiled(c.base)) continue;
        SCOPED_TRACE(std::to_string(c.base) + ", " + std::to_string(c.length));
        const auto job = makeLengthJob(c.base, c.length, naturalPower(c.base, c.length - 1),
                                       naturalPower(c.base, c.length) - 1);
        std::vector<Natural> hits;
        const auto nodes = static_cast<double>(job->run(c.prefix, hits));
        ASSERT_GT(nodes, 1e5);
        const int descents = UnderSanitizers ? 200 : 2000;
        double sum = 0;
        double squares = 0;
        for (int i = 0; i < descents; ++i) {
            const double estimate = job->estimateNodes(c.prefix, 1000 + static_cast<std::uint64_t>(i));
            sum += estimate;
            squares += estimate * estimate;
        }
        const double mean = sum / descents;
        const double standardError = std::sqrt((squares / descents - mean * mean) / descents);
        EXPECT_LT(std::abs(mean - nodes), 4 * standardError) << mean << " against " << nodes;
        // Enough descents for the test to tell: a few per cent.
        EXPECT_LT(standardError, nodes * (UnderSanitizers ? 0.15 : 0.05));
    }
}

}  // namespace
}  // namespace quendrix
