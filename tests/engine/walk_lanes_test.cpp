#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/anybase/length_job.h"
#include "engine/core/lane_walk.h"
#include "engine/core/numbers.h"
#include "engine/core/packed_digits.h"
#include "support/bases.h"
#include "support/test_support.h"

namespace quendrix {
namespace {

/// Skips the test where the processor lacks the lanes' instructions.
#define QUENDRIX_SKIP_UNLESS_LANES() \
    if (!processorHasWalkLanes())    \
    GTEST_SKIP() << "this processor lacks the AVX-512 instructions of the walk's lanes (F, CD, BW, DQ)"

/// Forces the scalar walk while it lives, and restores what was before.
class ScalarWalk {
public:
    explicit ScalarWalk(bool scalar = true) : before_(!walkLanesEnabled()) { forceScalarWalk(scalar); }
    ~ScalarWalk() { forceScalarWalk(before_); }
    ScalarWalk(const ScalarWalk&) = delete;
    ScalarWalk& operator=(const ScalarWalk&) = delete;

private:
    bool before_;
};

/// What a run found: its digit choices and its hits, sorted.
struct WalkRun {
    std::uint64_t nodes = 0;
    std::vector<Natural> hits;
    friend bool operator==(const WalkRun&, const WalkRun&) = default;
};

WalkRun runWith(const LengthJob& job, std::span<const int> prefix, bool scalar)
{
    const ScalarWalk walk(scalar);
    WalkRun run;
    run.nodes = job.run(prefix, run.hits);
    std::sort(run.hits.begin(), run.hits.end());
    return run;
}

std::string describe(const WalkRun& run)
{
    std::string text = std::to_string(run.nodes) + " choices, hits";
    for (const Natural& hit : run.hits) {
        text += ' ';
        text += hit.str();
    }
    return text;
}

/// The bases the lanes serve in this build, each with the longest length whose complete search the
/// test runs with both walks (a fraction of a second each in optimised builds), a shorter one under
/// the sanitizers, where it takes many times as long (seconds), and a longer one with a head of
/// more words than the lanes add, which the test runs in slices. The slices' shortest length is
/// four above the first, in every build.
struct LaneLengths {
    unsigned base;
    int wholeUpTo;
    int wholeUnderSanitizers;
    int sliced;
};
/// The lengths of one of them in this build.
struct LaneBase {
    unsigned base;
    int wholeUpTo;
    int slicedFrom;
    int sliced;
};
const std::vector<LaneLengths> LaneBases = {
    {11, 24, 20, 60}, {12, 24, 20, 60}, {13, 24, 20, 55}, {14, 23, 19, 62}, {15, 22, 17, 64},
    {16, 22, 17, 70}, {17, 17, 15, 48}, {18, 16, 14, 50}, {19, 15, 13, 52}, {20, 15, 13, 64},
};

/// The lane bases compiled here whose jobs take the lanes, with the lengths of this build.
std::vector<LaneBase> compiledLaneBases()
{
    std::vector<LaneBase> bases;
    for (const LaneLengths& lane : LaneBases)
        if (isBaseCompiled(lane.base))
            bases.push_back({lane.base, testing::UnderSanitizers ? lane.wholeUnderSanitizers : lane.wholeUpTo,
                             lane.wholeUpTo + 4, lane.sliced});
    return bases;
}

Natural lowest(unsigned base, int length) { return length == 1 ? Natural(0) : naturalPower(base, length - 1); }
Natural highest(unsigned base, int length) { return naturalPower(base, length) - 1; }

TEST(WalkLanes, TheBasesTheyServeTakeThemAndForcingTheScalarWalkTurnsThemOff)
{
    QUENDRIX_SKIP_UNLESS_LANES();
    const ScalarWalk lanes(false);
    for (const LaneBase& lane : compiledLaneBases()) {
        const auto job = makeLengthJob(lane.base, lane.wholeUpTo, lowest(lane.base, lane.wholeUpTo),
                                       highest(lane.base, lane.wholeUpTo));
        EXPECT_TRUE(job->usesLanes()) << lane.base;
        const ScalarWalk scalar;
        EXPECT_FALSE(job->usesLanes()) << lane.base;
    }
    struct Scalar {
        unsigned base;
        int length;
    };
    for (const auto [base, length] :
         {Scalar{2, 2}, Scalar{7, 5}, Scalar{10, 5}, Scalar{21, 5}, Scalar{36, 5}, Scalar{1000, 3}}) {
        if (!isBaseCompiled(base)) continue;
        EXPECT_FALSE(makeLengthJob(base, length, lowest(base, length), highest(base, length))->usesLanes()) << base;
    }
}

TEST(WalkLanes, WholeLengthsExamineTheChoicesAndFindTheHitsOfTheScalarWalk)
{
    QUENDRIX_SKIP_UNLESS_LANES();
    for (const LaneBase& lane : compiledLaneBases()) {
        for (int length = 1; length <= lane.wholeUpTo; ++length) {
            const auto job = makeLengthJob(lane.base, length, lowest(lane.base, length), highest(lane.base, length));
            const WalkRun lanes = runWith(*job, {}, false);
            const WalkRun scalar = runWith(*job, {}, true);
            EXPECT_EQ(lanes, scalar) << "base " << lane.base << ", length " << length << ": " << describe(lanes)
                                     << " against " << describe(scalar);
        }
    }
}

/// A sum of the length-th powers of `length` random digits that has `length` digits, where the walk's
/// intervals gather; the lowest number of the length if none of a few draws has.
Natural randomSum(unsigned base, int length, std::mt19937_64& random)
{
    for (int draw = 0; draw < 100; ++draw) {
        Natural sum = 0;
        for (int i = 0; i < length; ++i) sum += naturalPower(static_cast<unsigned>(random() % base), length);
        if (sum >= lowest(base, length) && sum <= highest(base, length)) return sum;
    }
    return lowest(base, length);
}

// Slices clip the intervals at first and last: the nodes outside or across a bound stay scalar, and
// those inside take the lanes, by the words their sums still change. Each slice lies around a sum of
// powers of random digits, and is the narrowest, from base^(length / 2) up, whose scalar walk
// examines some thousands of choices.
TEST(WalkLanes, SlicesOfLongLengthsExamineTheChoicesAndFindTheHitsOfTheScalarWalk)
{
    QUENDRIX_SKIP_UNLESS_LANES();
    constexpr std::uint64_t EnoughNodes = 20000;
    std::mt19937_64 random(44);
    for (const LaneBase& lane : compiledLaneBases()) {
        for (const int length : {lane.slicedFrom, (lane.slicedFrom - 4 + lane.sliced) / 2, lane.sliced}) {
            for (int slice = 0; slice < 3; ++slice) {
                const Natural middle = randomSum(lane.base, length, random);
                for (int digits = length / 2; digits < length; ++digits) {
                    const Natural half = naturalPower(lane.base, digits);
                    const Natural first = std::max(lowest(lane.base, length),
                                                   middle > half ? Natural(middle - half) : Natural(0));
                    const Natural last = std::min(highest(lane.base, length), Natural(middle + half));
                    const auto job = makeLengthJob(lane.base, length, first, last);
                    const WalkRun scalar = runWith(*job, {}, true);
                    if (scalar.nodes < EnoughNodes &&
                        last - first < highest(lane.base, length) - lowest(lane.base, length))
                        continue;
                    const WalkRun lanes = runWith(*job, {}, false);
                    EXPECT_EQ(lanes, scalar)
                        << "base " << lane.base << ", length " << length << " from " << first << " to " << last << ": "
                        << describe(lanes) << " against " << describe(scalar);
                    break;
                }
            }
        }
    }
}

// A prefix fixes the counts of the largest digits: its levels stay scalar, the lanes take over
// below them.
TEST(WalkLanes, RunsUnderPrefixesExamineTheChoicesAndFindTheHitsOfTheScalarWalk)
{
    QUENDRIX_SKIP_UNLESS_LANES();
    for (const LaneBase& lane : compiledLaneBases()) {
        const int length = lane.wholeUpTo;
        const auto job = makeLengthJob(lane.base, length, lowest(lane.base, length), highest(lane.base, length));
        for (int depth = 1; depth <= std::min(2, job->maxPrefixLevels()); ++depth) {
            std::vector<std::vector<int>> prefixes;
            job->prefixes(depth,
                          [&](std::span<const int> prefix) { prefixes.emplace_back(prefix.begin(), prefix.end()); });
            ASSERT_FALSE(prefixes.empty());
            std::uint64_t lanesTotal = 0;
            std::uint64_t scalarTotal = 0;
            for (const std::vector<int>& prefix : prefixes) {
                const WalkRun lanes = runWith(*job, prefix, false);
                const WalkRun scalar = runWith(*job, prefix, true);
                EXPECT_EQ(lanes, scalar) << "base " << lane.base << ", length " << length << ", prefix of "
                                         << prefix.size() << " from " << prefix.front() << ": " << describe(lanes)
                                         << " against " << describe(scalar);
                lanesTotal += lanes.nodes;
                scalarTotal += scalar.nodes;
            }
            EXPECT_EQ(lanesTotal, scalarTotal) << "base " << lane.base << ", depth " << depth;
        }
    }
}

/// Checks the lanes' shared digits against the scalar walk's for random ends of intervals in the
/// lanes' words: ends that agree from a random position up, and random shares up to a random
/// fixedFrom, so that every width comes up, the widest counted one lane at a time.
template <unsigned Base, int HeadWords>
void expectSharedDigitsOfTheScalarWalk(std::mt19937_64& random)
{
    using Counts = DigitCounts<Base>;
    using Lanes = LaneWalk<FixedBase<Base>, FixedNumber<256>, HeadWords, Counts>;
    using Head = BasicPackedDigits<FixedBase<Base>, HeadWords>;
    constexpr int Words = Lanes::Words;
    constexpr int Positions = Words * Head::DigitsPerWord;
    for (int round = 0; round < 3000; ++round) {
        std::array<Head, 8> next{}, high{};
        const int fixedFrom = static_cast<int>(random() % (Positions + 1));
        for (std::size_t lane = 0; lane < 8; ++lane) {
            const int agree = static_cast<int>(random() % (Positions + 1));
            for (int p = 0; p < Positions; ++p) {
                const auto digit = static_cast<unsigned>(random() % Base);
                next[lane].setDigit(p, digit);
                high[lane].setDigit(p, p >= agree ? digit : static_cast<unsigned>(random() % Base));
            }
        }
        const auto lanes = Lanes::sharedDigitsOf(next, high, fixedFrom);
        for (std::size_t lane = 0; lane < 8; ++lane) {
            const int agreeing = agreeingFrom<Words>(next[lane], high[lane]);
            const Counts shared = agreeing < fixedFrom
                                      ? next[lane].template countDigits<Counts, Words>(agreeing, fixedFrom)
                                      : Counts();
            EXPECT_EQ(lanes.agreeing[lane], agreeing) << "base " << Base << ", " << HeadWords << " head words";
            EXPECT_TRUE(lanes.counts[lane] == shared) << "base " << Base << ", " << HeadWords
                                                      << " head words, digits from " << agreeing << " to " << fixedFrom;
        }
    }
}

TEST(WalkLanes, FindTheSharedDigitsOfTheScalarWalk)
{
    QUENDRIX_SKIP_UNLESS_LANES();
    std::mt19937_64 random(20);
    expectSharedDigitsOfTheScalarWalk<13, 1>(random);
    expectSharedDigitsOfTheScalarWalk<13, 2>(random);
    expectSharedDigitsOfTheScalarWalk<16, 3>(random);
    expectSharedDigitsOfTheScalarWalk<17, 1>(random);
    expectSharedDigitsOfTheScalarWalk<17, 2>(random);
    expectSharedDigitsOfTheScalarWalk<20, 3>(random);
    expectSharedDigitsOfTheScalarWalk<20, 4>(random);
}

// Registered a second time with QUENDRIX_SCALAR_WALK=1, beside the pinned digests of the plans;
// skipped where the variable is not set.
TEST(WalkLanes, TheEnvironmentForcesTheScalarWalk)
{
    const char* value = std::getenv("QUENDRIX_SCALAR_WALK");
    if (value == nullptr || std::string(value) != "1") GTEST_SKIP() << "QUENDRIX_SCALAR_WALK is not 1";
    EXPECT_FALSE(walkLanesEnabled());
    for (const LaneBase& lane : compiledLaneBases())
        EXPECT_FALSE(makeLengthJob(lane.base, 10, lowest(lane.base, 10), highest(lane.base, 10))->usesLanes())
            << lane.base;
}

}  // namespace
}  // namespace quendrix
