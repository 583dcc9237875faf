#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/anybase/choice_estimate.h"
#include "engine/anybase/length_job.h"
#include "engine/anybase/search_plan.h"
#include "support/bases.h"
#include "support/oracles.h"
#include "support/search_lengths.h"
#include "support/test_support.h"

namespace quendrix {
namespace {

using testing::UnderSanitizers;

std::vector<Natural> hitsOfLength(unsigned base, int length)
{
    std::vector<Natural> hits;
    makeLengthJob(base, length, length == 1 ? Natural(0) : naturalPower(base, length - 1),
                  naturalPower(base, length) - 1)
        ->run({}, hits);
    std::sort(hits.begin(), hits.end());
    return hits;
}

// The bases above 36 share one search, whose pruning must drop no narcissistic number: every
// length it searches here finds what a plain walk of every multiset of as many digits finds, in
// bases at the ends of the powers of two, where a public finder gets false numbers (200 and 255).
TEST(LargeBaseSearch, FindsWhatAPlainWalkOfEveryMultisetFinds)
{
    QUENDRIX_SKIP_UNLESS_BASES(37);
    struct Case {
        unsigned base;
        int longest;  ///< the lengths from 1 up to this one
    };
    const std::vector<Case> cases = UnderSanitizers
                                        ? std::vector<Case>{{37, 3}, {64, 3}, {200, 2}, {1024, 2}}
                                        : std::vector<Case>{{37, 5},  {50, 4},  {60, 5},   {64, 5},  {65, 4},  {100, 4},
                                                            {127, 4}, {128, 4}, {129, 3},  {200, 4}, {255, 3}, {256, 3},
                                                            {257, 3}, {500, 3}, {1000, 2}, {1024, 2}};
    std::size_t hits = 0;
    std::size_t oneDigit = 0;  // every digit is a narcissistic number of one digit
    for (const Case& c : cases) {
        oneDigit += c.base;
        for (int length = 1; length <= c.longest; ++length) {
            SCOPED_TRACE("base " + std::to_string(c.base) + ", length " + std::to_string(length));
            const std::vector<Natural> found = hitsOfLength(c.base, length);
            EXPECT_EQ(found, testing::narcissisticByMultisets(c.base, length));
            for (const Natural& hit : found) EXPECT_TRUE(testing::isNarcissistic(hit, c.base)) << hit;
            hits += found.size();
        }
    }
    EXPECT_GT(hits, oneDigit);
}

// The same against a count of the numbers themselves, each summed digit by digit, for whole
// lengths of the large bases: an independent way to the same hits.
TEST(LargeBaseSearch, FindsWhatACountOfEveryNumberFinds)
{
    QUENDRIX_SKIP_UNLESS_BASES(37);
    struct Case {
        unsigned base;
        int length;
    };
    const std::vector<Case> cases = UnderSanitizers ? std::vector<Case>{{60, 3}, {1000, 2}}
                                                    : std::vector<Case>{{37, 4}, {60, 4}, {256, 3}, {1000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("base " + std::to_string(c.base) + ", length " + std::to_string(c.length));
        const auto first = static_cast<std::uint64_t>(naturalPower(c.base, c.length - 1));
        const auto end = static_cast<std::uint64_t>(naturalPower(c.base, c.length));
        std::vector<Natural> counted;
        for (const std::uint64_t hit : testing::narcissisticByEnumeration(c.base, first, end))
            counted.emplace_back(hit);
        EXPECT_EQ(hitsOfLength(c.base, c.length), counted);
    }
}

// A length of a large base is cut into a task for each largest digit from 2 up: a prefix of as
// many zeros as there are larger digits, then a range of counts of the digit. Together the tasks
// find what the length finds, each only numbers of its largest digit, and none holds a large share
// of the work.
TEST(LargeBaseSearch, TheTasksOfALengthAreThoseOfItsLargestDigits)
{
    QUENDRIX_SKIP_UNLESS_BASES(37);
    struct Case {
        unsigned base;
        int length;
    };
    for (const Case& c : std::vector<Case>{{100, 4}, {1000, 3}}) {
        SCOPED_TRACE("base " + std::to_string(c.base) + ", length " + std::to_string(c.length));
        const SearchPlan plan({c.base, c.length, c.length, std::nullopt, std::nullopt});
        ASSERT_GT(plan.tasks().size(), 10U);
        EXPECT_EQ(plan.tasks().groups(), plan.tasks().size());
        std::vector<Natural> byTasks;
        std::uint64_t nodes = 0;
        std::uint64_t largest = 0;
        for (std::size_t i = 0; i < plan.tasks().size(); ++i) {
            const SearchTask task = plan.tasks()[i];
            EXPECT_EQ(task.id, i * SearchTasks::PiecesPerTask);
            ASSERT_FALSE(task.prefix.empty());
            const bool last = i + 1 == plan.tasks().size();
            // All but the last task fix one positive count after their zeros.
            EXPECT_TRUE(std::all_of(task.prefix.begin(), task.prefix.end() - 1, [](int count) { return count == 0; }));
            if (!last) {
                EXPECT_GT(task.prefix.back(), 0);
                EXPECT_EQ(task.prefix.size(), i + 1);
            }
            const TaskResult result = plan.run(task);
            nodes += result.nodes;
            largest = std::max(largest, result.nodes);
            for (const Natural& hit : result.hits) {
                EXPECT_FALSE(plan.whyNotAHit(i, hit)) << *plan.whyNotAHit(i, hit);
                // Another task does not hold it.
                EXPECT_TRUE(plan.whyNotAHit(i == 0 ? 1 : i - 1, hit)) << hit;
            }
            byTasks.insert(byTasks.end(), result.hits.begin(), result.hits.end());
        }
        std::sort(byTasks.begin(), byTasks.end());
        EXPECT_EQ(byTasks, hitsOfLength(c.base, c.length));
        // The last task holds the digits below the first whose task has few multisets: quick.
        EXPECT_LT(largest, std::max<std::uint64_t>(nodes / 20, 1'000'000)) << largest << " of " << nodes;
    }
}

// Journals name tasks by number: every build must cut the large bases into the same tasks as the
// first one that searched them. The digests were taken when split version 7 first cut them, over
// "length:count,count;" (and "..upTo" for a range) for every task in order.
TEST(LargeBaseSearch, TheTasksStayThoseThatSplitVersion7Named)
{
    QUENDRIX_SKIP_UNLESS_BASES(37);
    struct Case {
        SearchRequest request;
        std::size_t tasks;
        std::uint64_t digest;
    };
    const std::vector<Case> cases = {
        {{37, 1, 8, std::nullopt, std::nullopt}, 51, 4060534838393344635ULL},
        {{100, 1, 5, std::nullopt, std::nullopt}, 98, 15963996046536668141ULL},
        {{1000, 1, 3, std::nullopt, std::nullopt}, 823, 13049186245400113426ULL},
        {{1024, 60, 61, std::nullopt, std::nullopt}, 340, 16256192189800256911ULL},
    };
    for (const Case& c : cases) {
        const SearchPlan plan(c.request);
        EXPECT_EQ(plan.tasks().size(), c.tasks) << plan.fingerprint();
        EXPECT_EQ(plan.tasksDigest(), c.digest) << plan.fingerprint();
    }
}

// The descents of the large bases go through their walk in one pass, not through branches():
// they must stay Knuth's unbiased estimate, the mean of many near the count within a few standard
// errors, and count a small subtree, which they run whole, exactly.
TEST(LargeBaseSearch, TheMeanOfManyDescentsComesNearTheCount)
{
    QUENDRIX_SKIP_UNLESS_BASES(37);
    struct Case {
        unsigned base;
        int length;
        std::vector<int> prefix;
    };
    std::vector<int> zeros(300, 0);
    zeros.push_back(1);
    const std::vector<Case> cases = {{60, 6, {}}, {200, 4, {0, 0, 0, 1}}, {1000, 3, zeros}, {128, 5, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("base " + std::to_string(c.base) + ", length " + std::to_string(c.length));
        const auto job = makeLengthJob(c.base, c.length, naturalPower(c.base, c.length - 1),
                                       naturalPower(c.base, c.length) - 1);
        std::vector<Natural> hits;
        const auto nodes = static_cast<double>(job->run(c.prefix, hits));
        const int descents = UnderSanitizers ? 200 : 2000;
        double sum = 0;
        double squares = 0;
        for (int i = 0; i < descents; ++i) {
            const double estimate = job->estimateNodes(c.prefix, 1000 + static_cast<std::uint64_t>(i));
            sum += estimate;
            squares += estimate * estimate;
        }
        const double mean = sum / descents;
        const double standardError = std::sqrt(std::max(0.0, squares / descents - mean * mean) / descents);
        EXPECT_LE(std::abs(mean - nodes), 4 * standardError) << mean << " against " << nodes;
        EXPECT_LT(standardError, nodes * (UnderSanitizers ? 0.15 : 0.05));
    }
    // A subtree of few multisets runs whole at once: the estimate is its count.
    const auto job = makeLengthJob(1000, 3, naturalPower(1000, 2), naturalPower(1000, 3) - 1);
    std::vector<int> deep(960, 0);  // digits up to 39 left: C(42, 3) multisets
    std::vector<Natural> hits;
    EXPECT_EQ(job->estimateNodes(deep, 5), static_cast<double>(job->run(deep, hits)));
}

// The estimate of a large base's search comes near its count: its tasks are strata of their own,
// and the descents pass through hundreds of levels of zeros.
TEST(LargeBaseSearch, AnEstimateComesNearTheCount)
{
    QUENDRIX_SKIP_UNLESS_BASES(37);
    const SearchRequest request{200, 1, 4, std::nullopt, std::nullopt};
    const SearchPlan plan(request, std::nullopt, true);
    double count = 0;
    for (const SearchTask& task : plan.tasks()) count += static_cast<double>(plan.run(task).nodes);
    const std::optional<ChoiceEstimate::Result> estimate = estimateChoices(plan, std::nullopt,
                                                                           UnderSanitizers ? 1000 : 4000, 7);
    ASSERT_TRUE(estimate);
    EXPECT_LE(estimate->low, count);
    EXPECT_GE(estimate->high, count);
    EXPECT_NEAR(estimate->choices / count, 1.0, 0.05);
}

}  // namespace
}  // namespace quendrix
