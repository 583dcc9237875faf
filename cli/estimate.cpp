#include "cli/estimate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/anybase/choice_estimate.h"
#include "engine/core/search_stopped.h"
#include "engine/core/split_mix.h"

namespace quendrix::cli {
namespace {

using Clock = std::chrono::steady_clock;

/// Tasks run whole: what a choice costs on this machine.
struct Timing {
    double seconds = 0;
    double nodes = 0;
    std::uint64_t tasks = 0;

    Timing& operator+=(const Timing& more)
    {
        seconds += more.seconds;
        nodes += more.nodes;
        tasks += more.tasks;
        return *this;
    }
};

/// A share of each thread's time for timing whole tasks; the rest goes to descents.
constexpr double TimingShare = 0.25;

/// `value` with `decimals` decimals, rounded down, up or to the nearest.
std::string withDecimals(double value, int decimals, Rounding rounding)
{
    // A figure that lies on a printed digit, as 2.45 does though 2.45 * 100 is a little more than
    // 245 in floating point, keeps it.
    constexpr double Tolerance = 1e-12;
    const double scale = std::pow(10.0, decimals);
    if (rounding == Rounding::Down) value = std::floor(value * scale * (1 + Tolerance)) / scale;
    if (rounding == Rounding::Up) value = std::ceil(value * scale * (1 - Tolerance)) / scale;
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", std::max(0, decimals), value);
    return text;
}

/// `value` with `digits` significant digits (as %g has them), rounded down, up or to the nearest.
std::string withSignificantDigits(double value, int digits, Rounding rounding)
{
    char text[48];
    if (rounding == Rounding::Nearest || value <= 0) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        return text;
    }
    const int decimals = digits - 1 - static_cast<int>(std::floor(std::log10(value)));
    if (decimals >= 0) return withDecimals(value, decimals, rounding);
    const double unit = std::pow(10.0, -decimals);
    value = (rounding == Rounding::Down ? std::floor(value / unit) : std::ceil(value / unit)) * unit;
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

std::string countText(double count, Rounding rounding)
{
    static constexpr const char* Prefixes[] = {"", " k", " M", " G", " T", " P", " E"};
    // To the nearest, 999.6 k reads 1.00 M; rounded down or up, it keeps its prefix, and up it
    // takes the next one only where it reaches 1000.
    const double next = rounding == Rounding::Nearest ? 999.5 : 1000;
    std::size_t prefix = 0;
    while (count >= next && prefix + 1 < std::size(Prefixes)) {
        count /= 1000;
        ++prefix;
    }
    if (prefix == 0) return withDecimals(count, 0, rounding);
    if (rounding == Rounding::Nearest)
        return withDecimals(count, count < 9.995 ? 2 : count < 99.95 ? 1 : 0, rounding) + Prefixes[prefix];
    const auto decimalsOf = [](double value) { return value < 10 ? 2 : value < 100 ? 1 : 0; };
    const int decimals = decimalsOf(count);
    double rounded = std::stod(withDecimals(count, decimals, rounding));
    if (rounded >= 1000 && prefix + 1 < std::size(Prefixes)) {
        rounded /= 1000;
        ++prefix;
    }
    // Rounded up to the next decade (9.996 to 10.00), it reads with the decimals of that decade.
    return withDecimals(rounded, decimalsOf(rounded), Rounding::Nearest) + Prefixes[prefix];
}

std::string durationText(double seconds, std::optional<double> unitOf, Rounding rounding)
{
    const double unit = unitOf.value_or(seconds);
    constexpr double Year = 365.25 * 86400;
    if (unit < 10) return withSignificantDigits(seconds, 2, rounding) + " s";
    if (unit < 120) return withDecimals(seconds, 0, rounding) + " s";
    if (unit < 2 * 3600) return withDecimals(seconds / 60, 0, rounding) + " min";
    if (unit < 3 * 86400) return withDecimals(seconds / 3600, 1, rounding) + " h";
    if (unit < 2 * Year) return withDecimals(seconds / 86400, 1, rounding) + " days";
    if (unit < 99.95 * Year) return withDecimals(seconds / Year, 1, rounding) + " years";
    return countText(seconds / Year, rounding) + " years";
}

namespace {

/// What the estimate found in the time it had.
struct Sample {
    std::optional<ChoiceEstimate::Result> choices;
    std::vector<Timing> timedByStratum;
    Timing timed;
    std::uint64_t descents = 0;
    bool signalled = false;
};

/// Each thread's task being timed, stopped at its own time limit: a descent may have called a
/// large task small.
struct TimedRun {
    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> until{Clock::time_point::max().time_since_epoch().count()};
};

/// Rounds of descents on the threads until the deadline or a signal, each thread also timing
/// small tasks run whole for TimingShare of its time.
Sample drawDescents(const SearchPlan& plan, ChoiceEstimate& estimate, unsigned threads, Clock::time_point deadline,
                    const CommandContext& context)
{
    const auto signalled = [&] { return context.stopSignal != nullptr && context.stopSignal->load() != 0; };
    // Set at the deadline or on a signal: ends the descents and stops a task being timed.
    std::atomic<bool> stop{false};
    std::vector<TimedRun> timedRuns(threads);
    std::mutex watchMutex;
    std::condition_variable_any watchWake;
    std::jthread watchdog([&](std::stop_token finished) {
        std::unique_lock lock(watchMutex);
        while (!finished.stop_requested() && Clock::now() < deadline && !signalled()) {
            watchWake.wait_until(lock, finished, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)),
                                 [] { return false; });
            const Clock::rep now = Clock::now().time_since_epoch().count();
            for (TimedRun& run : timedRuns)
                if (now > run.until) run.stop = true;
        }
        stop = true;
        for (TimedRun& run : timedRuns) run.stop = true;
    });

    Sample sample;
    sample.timedByStratum.resize(estimate.strata());
    // Strata of one length share its tables: by stratum, the index of its length among theirs.
    std::vector<std::size_t> lengthOf(estimate.strata());
    for (std::size_t h = 1; h < estimate.strata(); ++h)
        lengthOf[h] = lengthOf[h - 1] + (estimate.length(h) != estimate.length(h - 1) ? 1 : 0);
    const std::size_t lengths = estimate.strata() == 0 ? 0 : lengthOf.back() + 1;
    std::mutex mutex;  // guards the estimate's sums and the timings
    std::uint64_t seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    while (!stop) {
        const std::vector<std::uint64_t> counts = estimate.nextRound();
        // Pieces of at most a few descents, the lengths with the most first, so that the threads
        // finish the round together; the pieces of a length follow each other, and the last of
        // them to end frees its tables, so that only a few lengths hold tables at a time.
        struct Piece {
            std::size_t stratum;
            std::uint64_t descents;
        };
        std::uint64_t roundDescents = 0;
        for (const std::uint64_t count : counts) roundDescents += count;
        const std::uint64_t pieceSize = std::max<std::uint64_t>(8, roundDescents / (16 * threads));
        std::vector<std::uint64_t> byLength(lengths);
        for (std::size_t h = 0; h < counts.size(); ++h) byLength[lengthOf[h]] += counts[h];
        std::vector<std::size_t> order(counts.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const std::uint64_t lengthA = byLength[lengthOf[a]];
            const std::uint64_t lengthB = byLength[lengthOf[b]];
            return lengthA != lengthB           ? lengthA > lengthB
                   : lengthOf[a] != lengthOf[b] ? lengthOf[a] < lengthOf[b]
                                                : counts[a] > counts[b];
        });
        std::vector<Piece> pieces;
        std::vector<std::atomic<std::size_t>> piecesLeft(lengths);  // by length: the last frees its tables
        for (const std::size_t h : order) {
            for (std::uint64_t from = 0; from < counts[h]; from += pieceSize) {
                pieces.push_back({h, std::min(pieceSize, counts[h] - from)});
                ++piecesLeft[lengthOf[h]];
            }
        }
        std::atomic<std::size_t> next{0};
        const auto work = [&](std::uint64_t threadSeed, TimedRun& timedRun) {
            std::uint64_t random = threadSeed;
            const auto threadStarted = Clock::now();
            double timedSeconds = 0;
            for (std::size_t i; !stop && (i = next.fetch_add(1)) < pieces.size();) {
                const std::size_t stratum = pieces[i].stratum;
                DescentSums sums;
                while (sums.descents < pieces[i].descents && !stop) sums.add(estimate.descend(stratum, random));
                // A task run whole, when this thread has timed less than its share and the task's
                // estimate says that it ends well before the deadline.
                const double elapsed = std::chrono::duration<double>(Clock::now() - threadStarted).count();
                const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
                std::optional<Timing> timed;
                if (timedSeconds < TimingShare * elapsed && left > 0) {
                    const SearchTask task = estimate.drawTask(stratum, random);
                    const double limit = std::min(left / 4, 0.5);
                    if (plan.estimateNodes(task, nextSplitMix(random)) < 1e7 * limit) {
                        const auto before = Clock::now();
                        timedRun.until = (before + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(2 * limit)))
                                             .time_since_epoch()
                                             .count();
                        timedRun.stop = stop.load();
                        try {
                            const TaskResult result = plan.run(task, &timedRun.stop);
                            timed = Timing{std::chrono::duration<double>(Clock::now() - before).count(),
                                           static_cast<double>(result.nodes), 1};
                        } catch (const SearchStopped&) {
                        }
                        timedSeconds += std::chrono::duration<double>(Clock::now() - before).count();
                    }
                }
                if (--piecesLeft[lengthOf[stratum]] == 0) plan.release(estimate.length(stratum));
                const std::lock_guard lock(mutex);
                estimate.add(stratum, sums);
                if (timed) {
                    sample.timed += *timed;
                    sample.timedByStratum[stratum] += *timed;
                }
            }
        };
        {
            std::vector<std::jthread> workers;
            for (unsigned t = 0; t < threads; ++t)
                workers.emplace_back(work, nextSplitMix(seed), std::ref(timedRuns[t]));
        }
        // The lengths of pieces that a stop left untaken.
        for (std::size_t h = 0; h < counts.size(); ++h)
            if (piecesLeft[lengthOf[h]] != 0) plan.release(estimate.length(h));
        if (stop) break;
        estimate.endRound();
        // Trees so small that every descent counts them exactly: more descents say nothing new.
        if (estimate.exact() && sample.timed.tasks > 0) break;
    }
    watchdog.request_stop();
    watchWake.notify_all();
    watchdog.join();
    sample.signalled = signalled();
    sample.choices = estimate.result();
    sample.descents = estimate.descents();
    return sample;
}

/// The lines of the digit choices: the estimate, its interval, and whether a few descents decide it.
void printChoices(std::FILE* out, const ChoiceEstimate::Result& choices, std::uint64_t descents)
{
    std::fprintf(out, "digit choices: %s, 95 %% interval %s to %s, from %s random descents into the tasks\n",
                 countText(choices.choices).c_str(), countText(choices.low, Rounding::Down).c_str(),
                 countText(choices.high, Rounding::Up).c_str(), countText(static_cast<double>(descents)).c_str());
    // The choices of a task are heavy-tailed: until the rare large descents are many, the sum
    // falls short and its interval is too narrow.
    if (choices.unsettledLength)
        std::fprintf(out,
                     "not settled: a few large descents decide it (those into %d digits count as %.0f), and the "
                     "choices may well be more than its interval says; give more seconds\n",
                     *choices.unsettledLength, std::max(1.0, choices.unsettledDescents));
}

/// The lines of the cost: a choice's time from the tasks run whole, the core time and the time on
/// the threads, each with its interval. A choice costs more in long lengths, whose numbers and
/// heads are wider: each length's own timed tasks price its choices, where they examined enough.
void printCost(std::FILE* out, const ChoiceEstimate& estimate, const Sample& sample, unsigned threads)
{
    const ChoiceEstimate::Result& choices = *sample.choices;
    if (sample.timed.tasks == 0 || sample.timed.nodes == 0) {
        std::fprintf(out, "no task ended in the time given, so the cost of a choice is not known; give more seconds\n");
        return;
    }
    constexpr double TimedNodesEnough = 1e6;
    const double overall = sample.timed.seconds / sample.timed.nodes;
    double coreSeconds = 0;
    double byStrata = 0;
    for (std::size_t h = 0; h < estimate.strata(); ++h) {
        const Timing& timed = sample.timedByStratum[h];
        const double share = estimate.choicesOf(h);
        byStrata += share;
        coreSeconds += share * (timed.nodes >= TimedNodesEnough ? timed.seconds / timed.nodes : overall);
    }
    const double perChoice = byStrata > 0 ? coreSeconds / byStrata : overall;
    std::fprintf(out, "a choice: %.1f ns on each of %u thread%s, from %s tasks run whole (%s choices)\n",
                 perChoice * 1e9, threads, threads == 1 ? "" : "s",
                 countText(static_cast<double>(sample.timed.tasks)).c_str(), countText(sample.timed.nodes).c_str());
    // Core-hours are what a cluster counts; short searches read better in seconds or minutes. The
    // interval's ends take the unit of the estimate, and are rounded outwards.
    const double estimated = choices.choices * perChoice;
    const auto coreTimeText = [&](double seconds, Rounding rounding) {
        if (estimated < 2 * 3600) return durationText(seconds, estimated, rounding);
        return (seconds < 1000 * 3600 ? withSignificantDigits(seconds / 3600, 3, rounding)
                                      : countText(seconds / 3600, rounding)) +
               " core-hours";
    };
    const double onThreads = estimated / threads;
    std::fprintf(out, "core time: %s (%s to %s); on %u thread%s of this machine %s (%s to %s)\n",
                 coreTimeText(estimated, Rounding::Nearest).c_str(),
                 coreTimeText(choices.low * perChoice, Rounding::Down).c_str(),
                 coreTimeText(choices.high * perChoice, Rounding::Up).c_str(), threads, threads == 1 ? "" : "s",
                 durationText(onThreads).c_str(),
                 durationText(choices.low * perChoice / threads, onThreads, Rounding::Down).c_str(),
                 durationText(choices.high * perChoice / threads, onThreads, Rounding::Up).c_str());
}

}  // namespace

int runEstimate(const SearchOptions& options, std::chrono::duration<double> budget, const CommandContext& context)
{
    // The descents go into the coarse tasks, which the finer split only cuts into pieces: the
    // plan needs no cutting, which in the largest bases would take longer than the estimate.
    const SearchPlan plan(options.request, options.shard, true);
    ChoiceEstimate estimate(plan, options.shard);
    const std::string what = "base " + std::to_string(options.request.base) + ", " + describeSearch(options.request) +
                             (options.shard ? ", shard " + options.shard->text() : std::string());
    std::fprintf(context.err, "%s: estimating the search of %s for %.0f s on %u thread%s\n", Program, what.c_str(),
                 budget.count(), options.threads, options.threads == 1 ? "" : "s");

    const auto started = Clock::now();
    const Sample sample = drawDescents(plan, estimate, options.threads,
                                       started + std::chrono::duration_cast<Clock::duration>(budget), context);
    if (sample.signalled) {
        const int signal = context.stopSignal->load();
        std::fprintf(context.err, "%s: stopped by %s\n", Program, signalName(signal).c_str());
        return 128 + signal;
    }
    std::FILE* out = context.out;
    std::fprintf(out, "%s: %zu tasks of %zu lengths before the finer cut\n", what.c_str(), estimate.tasks(),
                 estimate.lengths());
    if (!sample.choices) {
        std::fprintf(out, "%.0f s were too few to reach every length; give more seconds\n",
                     std::chrono::duration<double>(Clock::now() - started).count());
        return 1;
    }
    printChoices(out, *sample.choices, sample.descents);
    printCost(out, estimate, sample, options.threads);
    return 0;
}

}  // namespace quendrix::cli
