#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/anybase/choice_estimate.h"
#include "engine/anybase/search_plan.h"
#include "support/test_support.h"

namespace quendrix {
namespace {

// The descents are heavy-tailed, and an interval that holds the count far less often than it says
// costs a cluster its jobs. Shards of the long lengths of bases 13 to 16, each counted whole and
// estimated with a dozen seeds from a few thousand descents: their intervals must hold the count
// in at least nine estimates of ten. Estimates whose later descents went where their own first ones
// pointed, and that drew a length's tasks uniformly, held it in 79 % of these (54 % in base 13;
// docs/performance.md). The seeds are fixed: the test gives the same answer every time.
TEST(ChoiceEstimate, ItsIntervalHoldsTheCountOfShardsOfLongLengths)
{
    if (testing::UnderSanitizers) GTEST_SKIP() << "counting the shards whole takes minutes without optimisation";
    struct Case {
        unsigned base;
        int lower;
        int upper;
    };
    const std::vector<Case> cases = {{13, 30, 45}, {14, 25, 40}, {15, 22, 34}, {16, 20, 30}};
    constexpr std::uint64_t Shards = 32;
    constexpr std::uint64_t ShardsCounted = 4;
    constexpr std::uint64_t Seeds = 12;
    constexpr std::uint64_t Descents = 2000;
    std::uint64_t estimates = 0;
    std::uint64_t inside = 0;
    for (const Case& c : cases) {
        if (!isBaseCompiled(c.base)) continue;
        for (std::uint64_t index = 0; index < ShardsCounted; ++index) {
            const Shard shard{index, Shards};
            SCOPED_TRACE("base " + std::to_string(c.base) + ", shard " + shard.text());
            const SearchPlan plan({c.base, c.lower, c.upper, std::nullopt, std::nullopt}, shard, true);
            double count = 0;
            for (const TaskIndex task : plan.tasksOf(shard))
                count += static_cast<double>(plan.run(plan.tasks()[task]).nodes);
            for (std::uint64_t seed = 1; seed <= Seeds; ++seed) {
                const std::optional<ChoiceEstimate::Result> estimate = estimateChoices(plan, shard, Descents,
                                                                                       seed * 1000 + index);
                ASSERT_TRUE(estimate);
                EXPECT_LE(estimate->low, estimate->choices);
                EXPECT_GE(estimate->high, estimate->choices);
                ++estimates;
                inside += estimate->low <= count && count <= estimate->high;
            }
        }
    }
    if (estimates == 0) GTEST_SKIP() << "bases 13 to 16 are not compiled into this build";
    EXPECT_GE(static_cast<double>(inside), 0.9 * static_cast<double>(estimates)) << inside << " of " << estimates;
}

}  // namespace
}  // namespace quendrix
