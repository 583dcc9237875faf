/*
 * Runs one base-10 search over lengths 1 to 36, gathers what its two callbacks receive, and checks
 * that progress never falls and ends at its totals.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/anybase/length_collector.h"
#include "engine/anybase/search_plan.h"
#include "support/bases.h"
#include "support/search_lengths.h"

namespace quendrix {
namespace {

using namespace quendrix::testing;

TEST(ParallelSearch, ProgressAndLengthsRiseToTheirTotals)
{
    QUENDRIX_SKIP_UNLESS_BASES(10);
    // Both callbacks change these locals without a lock, so the test relies on their calls not
    // overlapping.
    std::vector<LengthProgress> seen;
    int reported = 0;
    const SearchRequest request{10, 1, 36, std::nullopt, std::nullopt};
    const LengthSearchResult result = searchLengths(
        request, 2,
        [&](const LengthHits&) {
            ++reported;
            return true;
        },
        [&](const LengthProgress& progress) { seen.push_back(progress); });
    EXPECT_EQ(reported, 36);
    EXPECT_FALSE(result.stopped);
    EXPECT_GT(result.nodes, 0U);
    // Stops the test here when no progress came, since back() on an empty vector is undefined.
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i) {
        // Equal neighbours pass: a report may leave either count where it was.
        EXPECT_GE(seen[i].tasksDone, seen[i - 1].tasksDone);
        EXPECT_GE(seen[i].lengthsDone, seen[i - 1].lengthsDone);
    }
    const LengthProgress& last = seen.back();
    // The expected task count comes from a plan built from the same request, so it follows changes
    // in how the plan splits work.
    EXPECT_EQ(last.tasks, SearchPlan(request).tasks().size());
    EXPECT_EQ(last.lengths, 36);
    EXPECT_EQ(last.tasksDone, last.tasks);
    EXPECT_EQ(last.lengthsDone, last.lengths);
}

}  // namespace
}  // namespace quendrix
