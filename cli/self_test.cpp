/*
 * Checks the search engine against results obtained in other ways and prints one line for each
 * group of checks, then a total. The groups run one after another in runSelfTest(): published
 * counts, narrow against wide number types, the search against a plain count, vector lanes against
 * the scalar walk, and the cutting of a search into tasks. Each group collects its failures as
 * texts and hands them to Report, so one failure does not stop the checks after it. The type and
 * lane groups draw from one random generator, so their order decides which slices they test.
 */
#include "cli/self_test.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cli/line_writer.h"
#include "engine/anybase/length_collector.h"
#include "engine/anybase/length_job.h"
#include "engine/anybase/search_plan.h"
#include "engine/anybase/task_runner.h"
#include "engine/core/lane_walk.h"

namespace quendrix::cli {
namespace {

/// The published counts of positive narcissistic numbers of the bases whose lists are complete
/// and quick to search.
const std::map<unsigned, std::size_t> PublishedCounts = {{2, 1},  {3, 5},  {4, 11},  {5, 17},   {6, 30}, {7, 59},
                                                         {8, 62}, {9, 58}, {10, 88}, {11, 134}, {12, 87}};

/// Every hit of a search, ascending.
std::vector<Natural> searchAll(const SearchRequest& request, unsigned threads)
{
    // Runs a whole search without a shard or a journal. The result is compared element by element
    // with countedPlainly(), so it relies on the collector handing over the lengths from the
    // shortest up, each with its hits ascending.
    const SearchPlan plan(request);
    const std::vector<TaskIndex> all = plan.tasksOf(std::nullopt);
    LengthCollector collector(plan, all);
    std::vector<Natural> hits;
    // Appends without a lock, so it relies on runTasks() not making two of the calls below at the
    // same time.
    const auto take = [&](const std::vector<LengthHits>& settled) {
        for (const LengthHits& length : settled) hits.insert(hits.end(), length.hits.begin(), length.hits.end());
    };
    // Lengths that are settled before any task has run are handed over here and not by add();
    // without this call their hits would be missing.
    take(collector.settled());
    runTasks(plan, all, threads, [&](std::vector<TaskResult>& batch) {
        for (TaskResult& result : batch) take(collector.add(std::move(result)));
        return true;
    });
    return hits;
}

/// The narcissistic numbers below `end`, found by adding up each number's digit powers.
std::vector<Natural> countedPlainly(unsigned base, std::uint64_t end)
{
    // Counts upwards with the digits kept like an odometer, so no number is ever divided into
    // digits. In base 3 the number 5 has digits {2, 1} and powers {0, 1, 4}; the sum 4 + 1 is 5,
    // so it is found.
    std::vector<Natural> found;
    std::vector<unsigned> digits{0};  // least significant first
    std::vector<std::uint64_t> powers(base);
    // Fills powers[d] with d to the power of the current digit count. It has to run again whenever
    // digits grows, because the exponent changes for every digit.
    const auto preparePowers = [&] {
        for (unsigned d = 0; d < base; ++d) {
            std::uint64_t power = d == 0 ? 0 : 1;
            for (std::size_t i = 0; i < digits.size(); ++i) power *= d;
            powers[d] = power;
        }
    };
    preparePowers();
    for (std::uint64_t number = 0; number < end; ++number) {
        std::uint64_t sum = 0;
        for (const unsigned digit : digits) sum += powers[digit];
        // The count starts at 0 with the single digit 0, whose sum is 0, so 0 is found here just
        // as the search finds it.
        if (sum == number) found.emplace_back(number);
        // Adds one to the digits: trailing digits at base - 1 turn to 0 and the next one goes up.
        // Where all of them turn over, the number gets longer: in base 3, {2} becomes {0, 1},
        // which is 3, and the powers become squares.
        std::size_t position = 0;
        while (position < digits.size() && digits[position] == base - 1) digits[position++] = 0;
        if (position < digits.size()) {
            ++digits[position];
        } else {
            digits.push_back(1);
            preparePowers();
        }
    }
    return found;
}

// Prints the result of each group and counts the groups that failed, not the single failures. Each
// line is flushed at once, so it shows while the next group is still running.
class Report {
public:
    Report(const CommandContext& context) : out_(context.out) {}

    /// One line for a group of checks: what was checked, and the first failure if any.
    void group(const std::string& what, const std::vector<std::string>& failures, double seconds)
    {
        char time[32];
        std::snprintf(time, sizeof time, " (%.1f s)", seconds);
        if (failures.empty()) {
            out_.line("ok    " + what + time);
        } else {
            ++failed_;
            out_.line("FAIL  " + what + time + ": " + failures.front() +
                      (failures.size() > 1 ? " (and " + std::to_string(failures.size() - 1) + " more)" : ""));
        }
        out_.flush();
    }
    int failed() const { return failed_; }
    bool written() const { return out_.ok(); }

private:
    LineWriter out_;
    int failed_ = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int runSelfTest(unsigned threads, const CommandContext& context)
{
    const auto started = std::chrono::steady_clock::now();
    Report report(context);
    const std::vector<unsigned> bases = basesToCheck();

    // The complete searches of the bases whose lists are published, and every hit exactly.
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> countFailures;
    std::vector<std::string> exactFailures;
    std::size_t numbers = 0;
    std::vector<unsigned> searched;
    for (const auto& [base, published] : PublishedCounts) {
        // A base left out of this build is skipped without a failure. The map is walked in
        // ascending order, so searched.front() and searched.back() are the lowest and highest base
        // checked.
        if (!isBaseCompiled(base)) continue;
        searched.push_back(base);
        const std::vector<Natural> hits = searchAll({base, 1, longestLength(base), std::nullopt, std::nullopt},
                                                    threads);
        // This total includes the 0 of each base. For base 10 the search must give 89 hits, the 88
        // published ones and 0.
        numbers += hits.size();
        // 0 is narcissistic too, and no list counts it.
        if (hits.size() != published + 1)
            countFailures.push_back("base " + std::to_string(base) + " gave " + std::to_string(hits.size() - 1) +
                                    " positive numbers, not the published " + std::to_string(published));
        // The count alone would miss a false hit that stands in for a lost one, so each hit is
        // also checked by itself.
        for (const Natural& hit : hits)
            if (!isNarcissistic(hit, base))
                exactFailures.push_back(hit.str() + " is not narcissistic in base " + std::to_string(base));
    }
    const std::string range = searched.empty() ? "no base"
                                               : "bases " + std::to_string(searched.front()) + " to " +
                                                     std::to_string(searched.back());
    report.group("complete searches of " + range + " find the published counts", countFailures, secondsSince(start));
    // The time of these checks is already in the line above, so this one gets 0 seconds.
    report.group("each of their " + std::to_string(numbers) + " numbers equals its digit powers, checked exactly",
                 exactFailures, 0);

    // Narrow types against the widest, on a random slice of a few lengths of every base.
    start = std::chrono::steady_clock::now();
    std::vector<std::string> typeFailures;
    // The fixed seed makes every run of a build draw the same slices, so a failure can be
    // repeated. Adding or removing a draw in this group also changes the slices of the lane group.
    std::mt19937_64 random(2);
    for (const unsigned base : bases) {
        const int longest = longestSearchableLength(base);
        // The large bases take slices of a few short lengths: a walk through a thousand digits in
        // numbers of the widest type takes seconds even for a thin slice of a long length.
        const bool large = base >= FirstLargeBase;
        const int wholeUpTo = large ? 2 : 5;
        // With a longest length of 60 these are 5, 20, 40 and 60. Where the longest is below 3, a
        // third of it is 0, which the loop skips.
        const std::array<int, 4> lengths = large ? std::array<int, 4>{2, 3, 5, 8}
                                                 : std::array<int, 4>{std::min(longest, 5), longest / 3,
                                                                      (2 * longest) / 3, longest};
        for (const int length : lengths) {
            if (length < 1) continue;
            // 0 is a number of one digit, while base to the power 0 would start the range at 1 and
            // leave it out.
            const Natural lowest = length == 1 ? Natural(0) : naturalPower(base, length - 1);
            const Natural span = naturalPower(base, length) - lowest;
            Natural first = lowest;
            Natural last = naturalPower(base, length) - 1;
            if (length > wholeUpTo) {
                Natural offset = 0;
                // Draws 64 bits for every eight digits begun, so length 20 takes three draws. The
                // remainder by span then keeps first among the numbers of this length.
                for (int i = 0; i < length; i += 8) offset = (offset << 64) | Natural(random());
                first += offset % span;
                // Both bounds belong to the slice. In base 10 at length 9 it reaches from first to
                // first + 1000, cut off at the highest number of nine digits.
                last = std::min(last, first + naturalPower(base, large ? 1 : length / 3));
            }
            std::vector<Natural> narrow;
            std::vector<Natural> wide;
            makeLengthJob(base, length, first, last)->run({}, narrow);
            // The extra argument asks for the types of the longest length, so the same slice is
            // searched again in wider numbers.
            makeLengthJob(base, length, first, last, longest)->run({}, wide);
            // Sorting both lists makes the comparison independent of the order in which the hits
            // were found.
            std::sort(narrow.begin(), narrow.end());
            std::sort(wide.begin(), wide.end());
            if (narrow != wide)
                typeFailures.push_back("base " + std::to_string(base) + ", length " + std::to_string(length) +
                                       ": the types of the length and the widest disagree");
        }
    }
    report.group("narrow and wide types agree in " + std::to_string(bases.size()) + " bases", typeFailures,
                 secondsSince(start));

    // The short lengths of every base against a plain count of all their numbers.
    start = std::chrono::steady_clock::now();
    std::vector<std::string> plainFailures;
    for (const unsigned base : bases) {
        // Takes the most digits whose numbers are at most a million in all: 6 in base 10, and 4 in
        // base 16, as 16 to the power 5 is 1,048,576. One digit is checked in any case, however
        // large the base.
        int lengths = 1;
        while (lengths < longestSearchableLength(base) && naturalPower(base, lengths + 1) <= 1'000'000) ++lengths;
        const std::vector<Natural> expected = countedPlainly(base,
                                                             static_cast<std::uint64_t>(naturalPower(base, lengths)));
        if (searchAll({base, 1, lengths, std::nullopt, std::nullopt}, threads) != expected)
            plainFailures.push_back("base " + std::to_string(base) + ", up to " + std::to_string(lengths) +
                                    " digits: the search and the plain count disagree");
    }
    report.group("short lengths of " + std::to_string(bases.size()) + " bases agree with a plain count", plainFailures,
                 secondsSince(start));

    // The walk's lanes, where this processor has them, against the scalar walk: the same choices
    // and the same hits, on random slices of a few lengths of each base they serve.
    start = std::chrono::steady_clock::now();
    std::vector<std::string> laneFailures;
    std::vector<unsigned> laneBases;
    std::uint64_t laneChoicesInAll = 0;
    if (walkLanesEnabled()) {
        for (const unsigned base : bases) {
            const int longest = longestSearchableLength(base);
            if (base >= FirstLargeBase ||
                !makeLengthJob(base, 2, naturalPower(base, 1), naturalPower(base, 2) - 1)->usesLanes())
                continue;
            laneBases.push_back(base);
            // With a longest length of 40 these are 12, 30 and 40. Where two come out equal, the
            // length is checked twice, each time around newly drawn digits.
            for (const int length : {std::min(longest, 12), std::min(longest, 30), std::min(longest, 50)}) {
                // Around the digit powers of random digits, where the walk's choices gather.
                const Natural lowest = naturalPower(base, length - 1);
                const Natural highest = naturalPower(base, length) - 1;
                // Stays the middle of the slice if none of the hundred sums has exactly this many
                // digits.
                Natural middle = lowest;
                for (int draw = 0; draw < 100; ++draw) {
                    Natural sum = 0;
                    for (int i = 0; i < length; ++i)
                        sum += naturalPower(static_cast<unsigned>(random() % base), length);
                    if (sum >= lowest && sum <= highest) {
                        middle = sum;
                        break;
                    }
                }
                // The slice reaches this far to both sides of middle: a million at length 12 in
                // base 10. The exponent needs a length of at least 6.
                const Natural half = naturalPower(base, length - 6);
                // Comparing before subtracting keeps first from falling below the lowest number of
                // this length.
                const Natural first = middle > lowest + half ? Natural(middle - half) : lowest;
                const Natural last = std::min(highest, Natural(middle + half));
                const auto job = makeLengthJob(base, length, first, last);
                std::vector<Natural> lanes;
                std::vector<Natural> scalar;
                const std::uint64_t laneChoices = job->run({}, lanes);
                // The switch lies outside the job, so the same job can run both ways. It must be
                // turned back afterwards, or the next slice would compare the scalar walk with
                // itself.
                forceScalarWalk(true);
                const std::uint64_t scalarChoices = job->run({}, scalar);
                forceScalarWalk(false);
                laneChoicesInAll += laneChoices;
                std::sort(lanes.begin(), lanes.end());
                std::sort(scalar.begin(), scalar.end());
                // A narrow slice may hold no hit at all, so the number of choices examined is
                // compared too; it shows a difference that equal hit lists would hide.
                if (lanes != scalar || laneChoices != scalarChoices)
                    laneFailures.push_back("base " + std::to_string(base) + ", length " + std::to_string(length) +
                                           ": the lanes examined " + std::to_string(laneChoices) +
                                           " choices, the scalar walk " + std::to_string(scalarChoices) +
                                           (lanes != scalar ? ", and their hits differ" : ""));
            }
        }
    }
    // Without lanes to check there are no failures, so the group counts as passed and its text
    // says why nothing was compared.
    report.group(laneBases.empty()
                     ? std::string("the walk's lanes are not checked: ") +
                           (processorHasWalkLanes() ? "the scalar walk is forced (QUENDRIX_SCALAR_WALK)"
                                                    : "this processor lacks AVX-512, and the scalar walk serves")
                     : "the walk's AVX-512 lanes and the scalar walk agree on " + std::to_string(laneChoicesInAll) +
                           " choices in bases " + std::to_string(laneBases.front()) + " to " +
                           std::to_string(laneBases.back()),
                 laneFailures, secondsSince(start));

    // The finer split cuts by estimates made of the walk's counts: a build that cut otherwise would
    // name other tasks by the same numbers in its journals.
    start = std::chrono::steady_clock::now();
    std::vector<std::string> splitFailures;
    constexpr unsigned SplitBase = 16;
    // The tasks of the newest split (in base 16 those of version 6) and of version 5, whose journals
    // still resume.
    struct SplitCheck {
        int split;
        std::size_t tasks;
        std::uint64_t digest;
    };
    // The digest tells apart two cuts that happen to give the same number of tasks. These values
    // are what existing journals rely on, so a change in how tasks are cut calls for a new split
    // version, not for new values under an old one.
    constexpr std::array<SplitCheck, 2> Splits{{{7, 4868, 18232570341082787136ULL}, {5, 7939, 9688070825119385084ULL}}};
    // Raising TaskSplitVersion stops the build here until the first row describes the new split.
    static_assert(Splits[0].split == TaskSplitVersion);
    if (isBaseCompiled(SplitBase)) {
        for (const SplitCheck& check : Splits) {
            const SearchPlan plan({SplitBase, 60, 62, std::nullopt, std::nullopt, check.split});
            if (plan.tasks().size() != check.tasks || plan.tasksDigest() != check.digest)
                splitFailures.push_back("split " + std::to_string(check.split) + " cut into " +
                                        std::to_string(plan.tasks().size()) +
                                        " other tasks than those of every other build; journals written here would "
                                        "not merge with theirs");
        }
    }
    report.group(isBaseCompiled(SplitBase)
                     ? "base 16, 60 to 62 digits, is cut into the " + std::to_string(Splits[0].tasks) +
                           " tasks of every build (" + std::to_string(Splits[1].tasks) + " in split " +
                           std::to_string(Splits[1].split) + ")"
                     : "the finer split is not checked: base 16 is not compiled into this build",
                 splitFailures, secondsSince(start));

    char total[64];
    std::snprintf(total, sizeof total, "%.1f s on %u thread%s", secondsSince(started), threads,
                  threads == 1 ? "" : "s");
    // A second writer on the same stream; the report has flushed its lines by now, so the total
    // comes last.
    LineWriter out(context.out);
    out.line(report.failed() == 0 ? std::string("self-test passed in ") + total
                                  : "self-test FAILED: " + std::to_string(report.failed()) + " group(s) in " + total);
    out.flush();
    // Output that could not be written also gives 1, even where every check passed.
    return report.failed() == 0 && report.written() && out.ok() ? 0 : 1;
}

}  // namespace quendrix::cli
