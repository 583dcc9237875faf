#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/anybase/length_collector.h"
#include "engine/anybase/length_job.h"
#include "engine/anybase/search_plan.h"
#include "support/bases.h"
#include "support/descents.h"
#include "support/search_lengths.h"
#include "support/test_support.h"

namespace quendrix {
namespace {

using namespace quendrix::testing;

TEST(SearchPlan, TasksAreNumberedTheSameEveryTimeAndTogetherFindEverything)
{
    QUENDRIX_SKIP_UNLESS_BASES(10);
    const SearchRequest request{10, 20, 32, std::nullopt, std::nullopt};
    const SearchPlan plan(request);
    const SearchPlan again(request);
    ASSERT_EQ(plan.tasks().size(), again.tasks().size());
    for (std::size_t i = 0; i < plan.tasks().size(); ++i) {
        EXPECT_EQ(plan.tasks()[i].id, again.tasks()[i].id);
        EXPECT_EQ(plan.tasks().indexOf(plan.tasks()[i].id), i);
        if (i > 0) {
            EXPECT_LT(plan.tasks()[i - 1].id, plan.tasks()[i].id);
        }
        EXPECT_EQ(plan.tasks()[i].length, again.tasks()[i].length);
        EXPECT_EQ(plan.tasks()[i].prefix, again.tasks()[i].prefix);
    }
    EXPECT_GT(plan.tasks().size(), 10 * 13U);  // many more tasks than lengths
    EXPECT_EQ(plan.fingerprint(), "base=10,lengths=20-32,first=-,last=-,split=7");

    // The tasks run one by one find what a search of each whole length finds.
    std::vector<Natural> byTasks;
    for (const SearchTask& task : plan.tasks()) {
        const TaskResult result = plan.run(task);
        byTasks.insert(byTasks.end(), result.hits.begin(), result.hits.end());
    }
    std::sort(byTasks.begin(), byTasks.end());
    std::vector<Natural> byLengths;
    for (int length = request.lower; length <= request.upper; ++length) {
        const auto bounds = plan.boundsOf(length);
        ASSERT_TRUE(bounds);
        makeLengthJob(request.base, length, bounds->first, bounds->second)->run({}, byLengths);
    }
    std::sort(byLengths.begin(), byLengths.end());
    EXPECT_EQ(byTasks, byLengths);
    EXPECT_EQ(byTasks, searchHits(request, 3));
}

// A journal names its tasks by number: a search must be cut into the same tasks by every
// build with the same split version, or a resumed search would skip some and run others twice.
// The digests were taken with the last build before heads of three words or more held only the
// digits their length needs, over "length:count,count;" for every task in order.
TEST(SearchPlan, TasksStayThoseThatTheirSplitVersionNamed)
{
    struct Case {
        SearchRequest request;
        std::size_t tasks;
        std::uint64_t digest;
    };
    const Natural from("340000000000000000000000000000000000000000000000000000000000000000");
    const Natural to("7454638481880403945403891592706887301792278612201110020393000661315");
    const std::vector<Case> cases = {
        {{10, 1, 60, std::nullopt, std::nullopt}, 964, 14893338052990839322ULL},
        {{12, 1, 78, std::nullopt, std::nullopt}, 21641, 4829555765711693693ULL},
        {{13, 1, 87, std::nullopt, std::nullopt}, 39157, 17836867699855328469ULL},
        {{13, 55, 61, from, to}, 1119, 426791119932616768ULL},
        {{15, 1, 106, std::nullopt, std::nullopt}, 81985, 13533459896773987873ULL},
        {{16, 1, 116, std::nullopt, std::nullopt}, 109719, 17403398123520904620ULL},
        {{36, 120, 124, std::nullopt, std::nullopt}, 15973, 12440688964467485297ULL},
    };
    for (const Case& c : cases) {
        if (!isBaseCompiled(c.request.base)) continue;
        SearchRequest request = c.request;
        request.split = 4;
        const SearchPlan plan(request);
        EXPECT_EQ(plan.tasks().size(), c.tasks) << plan.fingerprint();
        EXPECT_EQ(plan.tasksDigest(), c.digest) << plan.fingerprint();
    }
}

// The same for bases 17 to 36 at lengths of every head size: bases from 21 on share one search
// per group of bases, which must cut their lengths into the tasks their own searches did. The
// digests were taken with the last build that compiled a search for every base, over three
// lengths from each of 9, L/4, L/2, 3L/4 and L - 2 (L the longest length of the base).
TEST(SearchPlan, TasksOfBasesAbove16StayThoseOfTheirSplitVersion)
{
    struct Case {
        unsigned base;
        std::size_t tasks;
        std::uint64_t digest;
    };
    const std::vector<Case> cases = {
        {17, 13479, 1875127696760646970ULL},  {18, 15922, 6993799587180132638ULL},
        {19, 18548, 4697780081353471069ULL},  {20, 21470, 7298513364494290596ULL},
        {21, 24494, 18107800213915107143ULL}, {22, 27966, 63811088091695409ULL},
        {23, 32058, 9834558292087975520ULL},  {24, 35784, 12396081802517122567ULL},
        {25, 39827, 13558617577733473853ULL}, {26, 44824, 17599450755212570012ULL},
        {27, 49167, 12592261834775509413ULL}, {28, 54716, 15866070238112673244ULL},
        {29, 59697, 10365418480847181760ULL}, {30, 65616, 9661822791170483307ULL},
        {31, 71906, 1863878528639334202ULL},  {32, 77857, 4543539096065301112ULL},
        {33, 84787, 5087515437122810228ULL},  {34, 91940, 3671379846105662186ULL},
        {35, 98710, 2291866502167637330ULL},  {36, 106360, 13949208119816855303ULL},
    };
    for (const Case& c : cases) {
        if (!isBaseCompiled(c.base)) continue;
        const int longest = longestLength(c.base);
        std::uint64_t digest = SearchPlan::DigestStart;
        std::size_t tasks = 0;
        for (const int lower : {9, longest / 4, longest / 2, 3 * longest / 4, longest - 2}) {
            const SearchPlan plan({c.base, lower, lower + 2, std::nullopt, std::nullopt, 4});
            tasks += plan.tasks().size();
            digest = plan.tasksDigest(digest);
        }
        EXPECT_EQ(tasks, c.tasks) << "base " << c.base;
        EXPECT_EQ(digest, c.digest) << "base " << c.base;
    }
}

// Split versions 5 and 6 cut the large tasks by estimates: every build must cut them alike (the
// sanitizers' build, unoptimised, checks the optimised one's figures). The digests were taken when
// each version was made, in the manner of the tests above; version 6 descends more often, joins
// small neighbours into ranges of counts, and cuts bases 18 to 20 too.
TEST(SearchPlan, TasksOfTheFinerSplitStayThoseItNamed)
{
    struct Case {
        SearchRequest request;
        std::size_t tasks;
        std::size_t groups;  ///< of version 6: its coarse tasks; 0 for version 5
        std::uint64_t digest;
    };
    const std::vector<Case> cases = {
        {{15, 60, 62, std::nullopt, std::nullopt, 5}, 4494, 0, 17426671597522805237ULL},
        {{16, 60, 62, std::nullopt, std::nullopt, 5}, 7939, 0, 9688070825119385084ULL},
        {{16, 70, 71, std::nullopt, std::nullopt, 5}, 9193, 0, 10107189522963296082ULL},
        {{17, 80, 81, std::nullopt, std::nullopt, 5}, 71341, 0, 9018991961467905379ULL},
        {{15, 60, 62, std::nullopt, std::nullopt, 6}, 4396, 4396, 17737826664120575310ULL},
        {{16, 60, 62, std::nullopt, std::nullopt, 6}, 4868, 4609, 18232570341082787136ULL},
        {{16, 70, 71, std::nullopt, std::nullopt, 6}, 4348, 3846, 8746328034781246314ULL},
        {{17, 80, 81, std::nullopt, std::nullopt, 6}, 110560, 106400, 6088725100266004364ULL},
        {{18, 90, 90, std::nullopt, std::nullopt, 6}, 97969, 71901, 18299225079618059330ULL},
        // Below base 19, version 7 names version 6's tasks.
        {{16, 60, 62, std::nullopt, std::nullopt, 7}, 4868, 4609, 18232570341082787136ULL},
        {{17, 80, 81, std::nullopt, std::nullopt, 7}, 110560, 106400, 6088725100266004364ULL},
    };
    for (const Case& c : cases) {
        if (!isBaseCompiled(c.request.base)) continue;
        const SearchPlan plan(c.request);
        EXPECT_EQ(plan.tasks().size(), c.tasks) << plan.fingerprint();
        EXPECT_EQ(plan.tasksDigest(), c.digest) << plan.fingerprint();
        EXPECT_EQ(plan.tasks().groups(), c.groups) << plan.fingerprint();
    }
    // Version 5 cuts version 4's tasks, and so does version 6 below base 17; from base 17 on, its
    // coarse tasks fix one count more.
    const std::vector<std::pair<SearchRequest, std::size_t>> coarse = {
        {{16, 60, 62, std::nullopt, std::nullopt, 4}, 4609},
        {{17, 80, 81, std::nullopt, std::nullopt, 4}, 4878},
    };
    for (const auto& [request, tasks] : coarse) {
        if (isBaseCompiled(request.base)) {
            EXPECT_EQ(SearchPlan(request).tasks().size(), tasks) << request.base;
        }
    }
}

/// The digest of the pieces in order, as SearchPlan::tasksDigest() takes it of a plan's tasks.
std::uint64_t digestOf(const std::vector<SearchTask>& pieces)
{
    std::uint64_t digest = SearchPlan::DigestStart;
    for (const SearchTask& piece : pieces) digest = digestWithTask(digest, piece);
    return digest;
}

// Whole plans of bases 19 and 20 take core-minutes: the pins there are coarse tasks of long
// lengths, cut as their plans cut them. Version 6 left the piece 6 0 3 4 of the first whole, a task
// of minutes whose three descents all met small branches; version 7 looks again at every piece of
// a task whose branches are large on average, and cuts down to six counts. The digests were taken
// when version 7 was made.
TEST(SearchPlan, TheLongTasksOfBases19And20StayThoseTheirSplitNamed)
{
    // The sanitizers' build compiles base 20 for the five-bit lanes; its cut, the code of every
    // base, takes minutes there and is checked in the optimised builds.
    if (testing::UnderSanitizers) GTEST_SKIP() << "the cut of a long length takes minutes under the sanitizers";
    struct Case {
        unsigned base;
        int length;
        std::vector<int> coarse;
        int split;
        std::size_t pieces;
        std::uint64_t digest;
    };
    const std::vector<Case> cases = {
        {19, 87, {6, 0, 3}, 6, 130, 11279169692098197576ULL},
        {19, 87, {6, 0, 3}, 7, 263, 2803174386282280739ULL},
        {20, 95, {7, 2, 1}, 6, 428, 5473385977536706251ULL},
        {20, 95, {7, 2, 1}, 7, 2229, 15388988751027880867ULL},
    };
    for (const Case& c : cases) {
        if (!isBaseCompiled(c.base)) continue;
        SCOPED_TRACE(std::to_string(c.base) + ", split " + std::to_string(c.split));
        const auto job = makeLengthJob(c.base, c.length, naturalPower(c.base, c.length - 1),
                                       naturalPower(c.base, c.length) - 1);
        const std::vector<SearchTask> pieces = cutFinely(*job, c.coarse, LargestTaskNodes, c.split);
        EXPECT_EQ(pieces.size(), c.pieces);
        EXPECT_EQ(digestOf(pieces), c.digest);
        std::size_t deepest = 0;
        bool leftWhole = false;
        for (const SearchTask& piece : pieces) {
            ASSERT_TRUE(std::equal(c.coarse.begin(), c.coarse.end(), piece.prefix.begin()));
            deepest = std::max(deepest, piece.prefix.size());
            leftWhole |= c.base == 19 && piece.prefix == std::vector<int>{6, 0, 3, 4};
        }
        EXPECT_EQ(deepest, c.split >= 7 ? 6U : 5U);
        EXPECT_EQ(leftWhole, c.base == 19 && c.split == 6);
    }
}

// Version 6 numbers the pieces of coarse task k from k * PiecesPerTask up, and a shard's plan cuts
// only the coarse tasks that the shard holds: its tasks are the whole plan's tasks of that shard,
// with the same ids and prefixes, and each piece lies within its coarse task (a plan of the coarse
// tasks alone, as estimates take them, names them by their first pieces). From base 17 on the
// coarse tasks fix three counts.
TEST(SearchPlan, AShardsPlanCutsItsOwnTasksAsTheWholePlanDoes)
{
    for (const SearchRequest& request : std::vector<SearchRequest>{{16, 60, 62, std::nullopt, std::nullopt, 6},
                                                                   {17, 80, 81, std::nullopt, std::nullopt, 6}}) {
        if (!isBaseCompiled(request.base)) continue;
        SCOPED_TRACE(request.base);
        const SearchPlan whole(request);
        const SearchPlan coarse(request, std::nullopt, true);
        ASSERT_EQ(whole.tasks().groups(), coarse.tasks().size());
        ASSERT_EQ(coarse.tasks().groups(), coarse.tasks().size());
        std::optional<std::uint64_t> previous;
        bool cut = false;
        for (const SearchTask& task : whole.tasks()) {
            const std::uint64_t group = task.id / SearchTasks::PiecesPerTask;
            const std::uint64_t piece = task.id % SearchTasks::PiecesPerTask;
            ASSERT_LT(group, coarse.tasks().size());
            const SearchTask from = coarse.tasks()[group];
            EXPECT_EQ(from.id, group * SearchTasks::PiecesPerTask);
            EXPECT_EQ(task.length, from.length);
            ASSERT_GE(task.prefix.size(), from.prefix.size());
            EXPECT_TRUE(std::equal(from.prefix.begin(), from.prefix.end(), task.prefix.begin())) << task.id;
            // Pieces are numbered 0, 1, 2, ... within their group.
            const bool sameGroup = previous && *previous / SearchTasks::PiecesPerTask == group;
            EXPECT_EQ(piece, sameGroup ? *previous % SearchTasks::PiecesPerTask + 1 : 0) << task.id;
            cut = cut || piece > 0;
            previous = task.id;
        }
        EXPECT_TRUE(cut);

        constexpr std::uint64_t Shards = 3;
        std::size_t held = 0;
        for (std::uint64_t index = 0; index < Shards; ++index) {
            const Shard shard{index, Shards};
            const SearchPlan own(request, shard);
            const std::vector<TaskIndex> mine = own.tasksOf(shard);
            EXPECT_EQ(mine.size(), own.tasks().size());
            const std::vector<TaskIndex> wholes = whole.tasksOf(shard);
            ASSERT_EQ(mine.size(), wholes.size()) << shard.text();
            for (std::size_t i = 0; i < mine.size(); ++i) {
                const SearchTask a = own.tasks()[mine[i]];
                const SearchTask b = whole.tasks()[wholes[i]];
                EXPECT_EQ(a.id, b.id);
                EXPECT_EQ(a.prefix, b.prefix);
                EXPECT_EQ(a.lastUpTo, b.lastUpTo);
                EXPECT_EQ(whole.shardOf(a.id, Shards), shard);
                EXPECT_EQ(own.shardOf(a.id, Shards), shard);
            }
            // Another shard's task is no task of this plan, though its shard is known.
            const std::uint64_t otherGroup = (index + 1) % Shards;
            EXPECT_FALSE(own.tasks().indexOf(otherGroup * SearchTasks::PiecesPerTask));
            EXPECT_EQ(own.shardOf(otherGroup * SearchTasks::PiecesPerTask, Shards), (Shard{otherGroup, Shards}));
            held += mine.size();
        }
        EXPECT_EQ(held, whole.tasks().size());
        EXPECT_FALSE(whole.shardOf(whole.tasks().groups() * SearchTasks::PiecesPerTask, Shards));
    }
}

// The collector takes the results of a cut plan by their ids, pieces of coarse tasks included,
// and settles each length once its last piece is in, in order of lengths.
TEST(SearchPlan, TheCollectorSettlesALengthWhenItsLastPieceIsIn)
{
    QUENDRIX_SKIP_UNLESS_BASES(16);
    const SearchPlan plan({16, 60, 62, std::nullopt, std::nullopt, 6});
    const std::vector<TaskIndex> all = plan.tasksOf(std::nullopt);
    LengthCollector collector(plan, all);
    EXPECT_TRUE(collector.settled().empty());
    // A result that names no task of the plan counts for nothing.
    EXPECT_TRUE(collector.add(TaskResult{plan.tasks().groups() * SearchTasks::PiecesPerTask, {}, 1}).empty());
    // The tasks come in from the last to the first; a piece of length 61 holds a made-up hit.
    std::optional<std::uint64_t> withHit;
    for (std::size_t i = all.size(); i-- > 0;) {
        const SearchTask task = plan.tasks()[all[i]];
        if (!withHit && task.length == 61 && task.id % SearchTasks::PiecesPerTask != 0) withHit = task.id;
        std::vector<Natural> hits;
        if (withHit == task.id) hits.push_back(Natural(12345));
        const std::vector<LengthHits> settled = collector.add(TaskResult{task.id, hits, 1});
        if (i > 0) {
            EXPECT_TRUE(settled.empty()) << task.id;
            continue;
        }
        ASSERT_EQ(settled.size(), 3U);
        EXPECT_EQ(settled[0].length, 60);
        EXPECT_EQ(settled[1].length, 61);
        EXPECT_EQ(settled[1].hits, std::vector<Natural>{Natural(12345)});
        EXPECT_EQ(settled[2].length, 62);
    }
    ASSERT_TRUE(withHit);
    EXPECT_TRUE(collector.complete());
}

// A task of a range of counts runs as the tasks of each count together, and holds a number only
// when the last digit's count lies within the range.
TEST(SearchPlan, ARangeOfCountsRunsAndChecksEveryCountOfIt)
{
    QUENDRIX_SKIP_UNLESS_BASES(16);
    const SearchPlan plan({16, 60, 62, std::nullopt, std::nullopt, 6});
    std::optional<SearchTask> smallest;
    double smallestEstimate = 0;
    for (const SearchTask& task : plan.tasks()) {
        if (!task.ranged()) continue;
        const double estimate = plan.estimateNodes(task, 7);
        if (!smallest || estimate < smallestEstimate) {
            smallest = task;
            smallestEstimate = estimate;
        }
    }
    ASSERT_TRUE(smallest);
    const SearchTask& task = *smallest;
    SCOPED_TRACE(task.id);

    const auto bounds = plan.boundsOf(task.length);
    ASSERT_TRUE(bounds);
    const auto job = makeLengthJob(16, task.length, bounds->first, bounds->second);
    std::vector<Natural> byCounts;
    std::uint64_t nodes = 0;
    std::vector<int> counts = task.prefix;
    for (int count = task.prefix.back(); count <= task.lastUpTo; ++count) {
        counts.back() = count;
        nodes += job->run(counts, byCounts);
    }
    std::sort(byCounts.begin(), byCounts.end());
    const TaskResult result = plan.run(task);
    EXPECT_EQ(result.hits, byCounts);
    EXPECT_EQ(result.nodes, nodes);

    // Numbers with the task's counts of the largest digits, the last one's at the range's ends and
    // beyond, the other places ones.
    const auto withLastCount = [&](int last) {
        Natural number = 0;
        int places = 0;
        for (std::size_t level = 0; level < task.prefix.size(); ++level) {
            const int times = level + 1 == task.prefix.size() ? last : task.prefix[level];
            for (int i = 0; i < times; ++i, ++places) number = number * 16 + (15 - static_cast<int>(level));
        }
        for (; places < task.length; ++places) number = number * 16 + 1;
        return number;
    };
    const std::size_t index = *plan.tasks().indexOf(task.id);
    for (const int last : {task.prefix.back(), task.lastUpTo}) {
        const auto why = plan.whyNotAHit(index, withLastCount(last));
        ASSERT_TRUE(why);
        EXPECT_NE(why->find("is not narcissistic"), std::string::npos) << *why;
    }
    const auto beyond = plan.whyNotAHit(index, withLastCount(task.lastUpTo + 1));
    ASSERT_TRUE(beyond);
    EXPECT_NE(beyond->find("times in base 16, its task " + std::to_string(task.prefix.back()) + " to " +
                           std::to_string(task.lastUpTo) + " times"),
              std::string::npos)
        << *beyond;
    if (task.prefix.back() > 0) {
        EXPECT_TRUE(plan.whyNotAHit(index, withLastCount(task.prefix.back() - 1)));
    }
}

// A number read from a journal counts as a hit of its task only when every check passes; each
// case fails exactly one of them.
TEST(SearchPlan, WhyNotAHitNamesTheCheckANumberFails)
{
    QUENDRIX_SKIP_UNLESS_BASES(10);
    const Natural low39("115132219018763992565095597973971522400");
    const SearchPlan plan({10, 3, 39, std::nullopt, low39 + 1});
    // The task of length 39 that holds the hit, and another of that length: its tasks differ in
    // their counts of nines (and eights).
    const std::string digits = low39.str();
    const std::vector<int> counts = {static_cast<int>(std::count(digits.begin(), digits.end(), '9')),
                                     static_cast<int>(std::count(digits.begin(), digits.end(), '8'))};
    std::optional<std::size_t> own;
    std::optional<std::size_t> other;
    for (std::size_t i = 0; i < plan.tasks().size(); ++i) {
        const SearchTask task = plan.tasks()[i];
        if (task.length != 39) continue;
        ASSERT_FALSE(task.prefix.empty());
        const bool holdsIt = std::equal(task.prefix.begin(), task.prefix.end(), counts.begin());
        (holdsIt ? own : other) = i;
    }
    ASSERT_TRUE(own && other);
    std::size_t threeDigits = 0;
    while (plan.tasks()[threeDigits].length != 3) ++threeDigits;

    struct Case {
        const char* name;
        std::size_t task;
        Natural number;
        std::optional<std::string> reason;  ///< a piece of it; nothing for a hit
    };
    const std::vector<Case> cases = {
        {"the hit in its task", *own, low39, std::nullopt},
        {"a hit of three digits", threeDigits, 153, std::nullopt},
        {"a longer number", threeDigits, 1634, "has more than the task's 3 digits"},
        {"a shorter number", threeDigits, 99, "has 2 digits in base 10, not the task's 3"},
        {"far too long", threeDigits, Natural("1" + std::string(500, '0')), "has more than the task's 3 digits"},
        {"beyond the last bound", *own, low39 + 2, "lies outside the search's bounds"},
        {"another task's counts of its largest digits", *other, low39, "holds the digit"},
        {"the same digits, another order", *own, Natural("111532219018763992565095597973971522400"),
         "is not narcissistic in base 10"},
        {"one more than a hit", threeDigits, 154, "is not narcissistic in base 10"},
        {"a task the search does not have", plan.tasks().size(), 153, "is not one of the search's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> reason = plan.whyNotAHit(c.task, c.number);
        if (!c.reason) {
            EXPECT_FALSE(reason) << *reason;
            continue;
        }
        ASSERT_TRUE(reason);
        EXPECT_NE(reason->find(*c.reason), std::string::npos) << *reason;
    }
}

TEST(SearchPlan, FingerprintsNameTheirSearch)
{
    QUENDRIX_SKIP_UNLESS_BASES(16);
    const SearchRequest request{16, 5, 40, Natural("123456789"), Natural("99999999999999999999999999")};
    const std::string fingerprint = SearchPlan(request).fingerprint();
    const std::optional<SearchRequest> read = requestOfFingerprint(fingerprint);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->base, 16U);
    EXPECT_EQ(read->lower, 5);
    EXPECT_EQ(read->upper, 40);
    EXPECT_EQ(read->first, request.first);
    EXPECT_EQ(read->last, request.last);
    EXPECT_FALSE(requestOfFingerprint("base=13,lengths=5-40,first=-,last=-,split=999"));
    EXPECT_FALSE(requestOfFingerprint("base=13 lengths=5-40"));
}

// Split versions 5 to 7 cut a large task into deeper ones, which together find exactly its hits,
// the same pieces every time; from version 6 on small neighbours join into ranges of counts. A small limit
// stands in for LargestTaskNodes, which only tasks of minutes reach.
TEST(SearchPlan, AFinelyCutTaskFindsWhatItFoundWhole)
{
    struct Case {
        unsigned base;
        int length;
    };
    for (const Case& c : std::vector<Case>{{13, 36}, {16, 28}, {17, 30}, {20, 26}}) {
        if (!isBaseCompiled(c.base)) continue;
        const auto job = makeLengthJob(c.base, c.length, naturalPower(c.base, c.length - 1),
                                       naturalPower(c.base, c.length) - 1);
        std::vector<std::vector<int>> coarse;
        job->prefixes(2, [&](std::span<const int> prefix) { coarse.emplace_back(prefix.begin(), prefix.end()); });
        ASSERT_GT(coarse.size(), 3U);
        for (const int split : {5, 6, 7}) {
            SCOPED_TRACE(std::to_string(c.base) + ", " + std::to_string(c.length) + ", split " + std::to_string(split));
            std::size_t deeper = 0;
            std::size_t ranged = 0;
            for (std::size_t i = 0; i < coarse.size(); i += coarse.size() / 3) {
                const std::vector<int>& task = coarse[i];
                std::vector<Natural> whole;
                const std::uint64_t nodes = job->run(task, whole);
                const auto pieces = cutFinely(*job, task, static_cast<double>(nodes) / 20, split);
                EXPECT_EQ(cutFinely(*job, task, static_cast<double>(nodes) / 20, split), pieces);
                std::vector<Natural> byPieces;
                for (const SearchTask& piece : pieces) {
                    EXPECT_TRUE(std::equal(task.begin(), task.end(), piece.prefix.begin()));
                    EXPECT_LE(piece.prefix.size(), SearchTasks::MaxPrefix);
                    EXPECT_TRUE(split >= 6 || !piece.ranged());
                    deeper += piece.prefix.size() > task.size();
                    ranged += piece.ranged();
                    for (const std::vector<int>& counts : piece.runPrefixes()) job->run(counts, byPieces);
                }
                std::sort(whole.begin(), whole.end());
                std::sort(byPieces.begin(), byPieces.end());
                EXPECT_EQ(byPieces, whole);
                const auto uncut = cutFinely(*job, task, static_cast<double>(nodes) * 100, split);
                ASSERT_EQ(uncut.size(), 1U);
                EXPECT_EQ(uncut.front().prefix, task);
                EXPECT_FALSE(uncut.front().ranged());
            }
            EXPECT_GT(deeper, 0U);
            EXPECT_EQ(ranged > 0, split >= 6);
        }
    }
}

}  // namespace
}  // namespace quendrix
