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

/// The tasks of one length, and what the descents into them found. The lengths are the strata
/// of the estimate: tasks of one length resemble each other far more than tasks of different
/// lengths do, and each length's tables are built once for a batch of its descents.
struct Stratum {
    int length = 0;
    std::vector<TaskIndex> tasks;
    std::uint64_t descents = 0;
    double sum = 0;      ///< of the descents' estimates of their task's choices
    double squares = 0;  ///< of the same, squared
    Timing timed;        ///< of its tasks run whole

    double mean() const { return descents == 0 ? 0 : sum / static_cast<double>(descents); }
    /// The sample variance of one descent's estimate.
    double variance() const
    {
        if (descents < 2) return 0;
        const double n = static_cast<double>(descents);
        return std::max(0.0, (squares - sum * sum / n) / (n - 1));
    }
    /// How many descents of equal weight its descents count as (Kish's effective sample size,
    /// sum^2 / squares): where a few large descents hold most of the sum, they decide the mean.
    double effectiveDescents() const { return squares > 0 ? sum * sum / squares : static_cast<double>(descents); }
    /// The choices of all its tasks, and the variance of that estimate.
    double total() const { return static_cast<double>(tasks.size()) * mean(); }
    double totalVariance() const
    {
        const double size = static_cast<double>(tasks.size());
        return descents == 0 ? 0 : size * size * variance() / static_cast<double>(descents);
    }
};

/// A share of each thread's time for timing whole tasks; the rest goes to descents.
constexpr double TimingShare = 0.25;
/// An estimate is not settled while a length that holds more than SettledShare of its choices has
/// descents that count as fewer than SettledDescents, and as fewer than half of themselves (see
/// Stratum::effectiveDescents()): short estimates of bases 16 to 20 that fell far short of longer
/// ones had such lengths, and those that came within their intervals had none, by far
/// (docs/performance.md).
constexpr double SettledShare = 0.01;
constexpr double SettledDescents = 30;
/// The descents of each length in the first round, which sizes the later ones.
constexpr std::uint64_t FirstRoundDescents = 8;

/// The ordinary form of a count for people: 950, 12.3 k, 4.56 M, 7.89 G, 19.2 T, 3.1 P.
std::string countText(double count)
{
    static constexpr const char* Prefixes[] = {"", " k", " M", " G", " T", " P", " E"};
    std::size_t prefix = 0;
    while (count >= 999.5 && prefix + 1 < std::size(Prefixes)) {
        count /= 1000;
        ++prefix;
    }
    char text[48];
    if (prefix == 0)
        std::snprintf(text, sizeof text, "%.0f", count);
    else
        std::snprintf(text, sizeof text,
                      count < 9.995   ? "%.2f%s"
                      : count < 99.95 ? "%.1f%s"
                                      : "%.0f%s",
                      count, Prefixes[prefix]);
    return text;
}

}  // namespace

std::string durationText(double seconds, std::optional<double> unitOf)
{
    const double unit = unitOf.value_or(seconds);
    char text[48];
    if (unit < 10)
        std::snprintf(text, sizeof text, "%.2g s", seconds);
    else if (unit < 120)
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    else if (unit < 2 * 3600)
        std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
    else if (unit < 3 * 86400)
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    else if (unit < 2 * 365.25 * 86400)
        std::snprintf(text, sizeof text, "%.1f days", seconds / 86400);
    else if (unit < 99.95 * 365.25 * 86400)
        std::snprintf(text, sizeof text, "%.1f years", seconds / (365.25 * 86400));
    else
        std::snprintf(text, sizeof text, "%s years", countText(seconds / (365.25 * 86400)).c_str());
    return text;
}

namespace {

/// The descents of each length in the next round: in proportion to the spread of its estimate of
/// the length's choices (Neyman's allocation, N_h s_h), so that the descents go where the
/// uncertainty is, and at least two a length.
std::vector<std::uint64_t> nextRound(const std::vector<Stratum>& strata, std::uint64_t descents)
{
    std::vector<std::uint64_t> counts(strata.size(), FirstRoundDescents);
    double spread = 0;
    for (const Stratum& stratum : strata)
        spread += static_cast<double>(stratum.tasks.size()) * std::sqrt(stratum.variance());
    if (descents == 0 || spread == 0) return counts;
    for (std::size_t i = 0; i < strata.size(); ++i) {
        const double share = static_cast<double>(strata[i].tasks.size()) * std::sqrt(strata[i].variance()) / spread;
        counts[i] = std::max<std::uint64_t>(2, static_cast<std::uint64_t>(share * static_cast<double>(descents)));
    }
    return counts;
}

}  // namespace

int runEstimate(const SearchOptions& options, std::chrono::duration<double> budget, const CommandContext& context)
{
    // The descents go into the coarse tasks, which the finer split only cuts into pieces: the
    // plan needs no cutting, which in the largest bases would take longer than the estimate.
    const SearchPlan plan(options.request, options.shard, true);
    std::vector<Stratum> strata;
    for (const TaskIndex index : plan.tasksOf(options.shard)) {
        const int length = plan.tasks().length(index);
        if (strata.empty() || strata.back().length != length) strata.emplace_back().length = length;
        strata.back().tasks.push_back(index);
    }
    std::size_t taskCount = 0;
    for (const Stratum& stratum : strata) taskCount += stratum.tasks.size();
    const std::string what = "base " + std::to_string(options.request.base) + ", " + describeSearch(options.request) +
                             (options.shard ? ", shard " + options.shard->text() : std::string());
    std::fprintf(context.err, "%s: estimating the search of %s for %.0f s on %u thread%s\n", Program, what.c_str(),
                 budget.count(), options.threads, options.threads == 1 ? "" : "s");

    const auto started = Clock::now();
    const auto deadline = started + std::chrono::duration_cast<Clock::duration>(budget);
    const auto signalled = [&] { return context.stopSignal != nullptr && context.stopSignal->load() != 0; };
    // Set at the deadline or on a signal: ends the descents and stops a task being timed.
    std::atomic<bool> stop{false};
    // Each thread's task being timed, stopped at its own time limit: a descent may have called a
    // large task small.
    struct TimedRun {
        std::atomic<bool> stop{false};
        std::atomic<Clock::rep> until{Clock::time_point::max().time_since_epoch().count()};
    };
    std::vector<TimedRun> timedRuns(options.threads);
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

    std::mutex mutex;  // guards strata's sums and timing
    Timing timing;
    std::uint64_t seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    std::uint64_t descentsSoFar = 0;
    bool firstRoundDone = false;
    for (int round = 0; !stop; ++round) {
        const std::vector<std::uint64_t> counts = nextRound(strata, descentsSoFar);
        // Pieces of at most a few descents, the lengths with the most first, so that the threads
        // finish the round together; the pieces of a length follow each other, and the last of
        // them to end frees its tables, so that only a few lengths hold tables at a time.
        struct Piece {
            std::size_t stratum;
            std::uint64_t descents;
        };
        std::uint64_t roundDescents = 0;
        for (const std::uint64_t count : counts) roundDescents += count;
        const std::uint64_t pieceSize = std::max<std::uint64_t>(8, roundDescents / (16 * options.threads));
        std::vector<std::size_t> order(strata.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
        std::vector<Piece> pieces;
        std::vector<std::atomic<std::size_t>> piecesLeft(strata.size());
        for (const std::size_t h : order) {
            for (std::uint64_t from = 0; from < counts[h]; from += pieceSize) {
                pieces.push_back({h, std::min(pieceSize, counts[h] - from)});
                ++piecesLeft[h];
            }
        }
        std::atomic<std::size_t> next{0};
        const auto work = [&](std::uint64_t threadSeed, TimedRun& timedRun) {
            std::uint64_t random = threadSeed;
            const auto threadStarted = Clock::now();
            double timedSeconds = 0;
            for (std::size_t i; !stop && (i = next.fetch_add(1)) < pieces.size();) {
                Stratum& stratum = strata[pieces[i].stratum];
                const std::vector<TaskIndex>& tasks = stratum.tasks;
                const auto drawTask = [&] { return plan.tasks()[tasks[nextSplitMix(random) % tasks.size()]]; };
                double sum = 0;
                double squares = 0;
                std::uint64_t done = 0;
                for (; done < pieces[i].descents && !stop; ++done) {
                    const double estimate = plan.estimateNodes(drawTask(), nextSplitMix(random));
                    sum += estimate;
                    squares += estimate * estimate;
                }
                // A task run whole, when this thread has timed less than its share and the task's
                // estimate says that it ends well before the deadline.
                const double elapsed = std::chrono::duration<double>(Clock::now() - threadStarted).count();
                const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
                std::optional<Timing> timed;
                if (timedSeconds < TimingShare * elapsed && left > 0) {
                    const SearchTask task = drawTask();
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
                if (--piecesLeft[pieces[i].stratum] == 0) plan.release(stratum.length);
                const std::lock_guard lock(mutex);
                stratum.descents += done;
                stratum.sum += sum;
                stratum.squares += squares;
                descentsSoFar += done;
                if (timed) {
                    timing += *timed;
                    stratum.timed += *timed;
                }
            }
        };
        std::vector<std::jthread> threads;
        for (unsigned t = 0; t < options.threads; ++t)
            threads.emplace_back(work, nextSplitMix(seed), std::ref(timedRuns[t]));
        threads.clear();  // joins them
        if (next.load() >= pieces.size() && !stop) firstRoundDone = true;
        // The lengths of pieces that a stop left untaken.
        for (std::size_t h = 0; h < strata.size(); ++h)
            if (piecesLeft[h] != 0) plan.release(strata[h].length);
        if (round == 0 && !firstRoundDone) break;
        // Trees so small that every descent counts them exactly: more descents say nothing new.
        const bool exact = std::all_of(strata.begin(), strata.end(),
                                       [](const Stratum& stratum) { return stratum.variance() == 0; });
        if (exact && timing.tasks > 0) break;
    }
    watchdog.request_stop();
    watchWake.notify_all();
    watchdog.join();

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (signalled()) {
        const int signal = context.stopSignal->load();
        std::fprintf(context.err, "%s: stopped by %s\n", Program, signalName(signal).c_str());
        return 128 + signal;
    }
    std::FILE* out = context.out;
    std::fprintf(out, "%s: %zu tasks of %zu lengths before the finer cut\n", what.c_str(), taskCount, strata.size());
    const bool everyLength = std::all_of(strata.begin(), strata.end(),
                                         [](const Stratum& stratum) { return stratum.descents >= 2; });
    if (!firstRoundDone || !everyLength) {
        std::fprintf(out, "%.0f s were too few to reach every length; give more seconds\n", seconds);
        return 1;
    }
    double total = 0;
    double variance = 0;
    for (const Stratum& stratum : strata) {
        total += stratum.total();
        variance += stratum.totalVariance();
    }
    const double half = 1.96 * std::sqrt(variance);
    const double low = std::max(0.0, total - half);
    const double high = total + half;
    std::fprintf(out, "digit choices: %s, 95 %% interval %s to %s, from %s random descents into the tasks\n",
                 countText(total).c_str(), countText(low).c_str(), countText(high).c_str(),
                 countText(static_cast<double>(descentsSoFar)).c_str());
    // The choices of a task are heavy-tailed: until the rare large descents are many, the sum
    // falls short and its interval is too narrow. A length that holds a share of the total and
    // whose descents count as few, and as far fewer than they are, says so; descents that agree
    // (a length whose trees every descent counts exactly) count as many as they are.
    const Stratum* unsettled = nullptr;
    for (const Stratum& stratum : strata) {
        const double effective = stratum.effectiveDescents();
        if (stratum.total() > SettledShare * total &&
            effective < std::min(SettledDescents, static_cast<double>(stratum.descents) / 2) &&
            (unsettled == nullptr || effective < unsettled->effectiveDescents()))
            unsettled = &stratum;
    }
    if (unsettled != nullptr)
        std::fprintf(out,
                     "not settled: a few large descents decide it (those into %d digits count as %.0f), and the "
                     "choices may well be more than its interval says; give more seconds\n",
                     unsettled->length, std::max(1.0, unsettled->effectiveDescents()));
    if (timing.tasks == 0 || timing.nodes == 0) {
        std::fprintf(out, "no task ended in the time given, so the cost of a choice is not known; give more seconds\n");
        return 0;
    }
    // A choice costs more in long lengths, whose numbers and windows are wider: each length's own
    // timed tasks price its choices, where they examined enough of them.
    constexpr double TimedNodesEnough = 1e6;
    double coreSeconds = 0;
    for (const Stratum& stratum : strata)
        coreSeconds += stratum.total() * (stratum.timed.nodes >= TimedNodesEnough
                                              ? stratum.timed.seconds / stratum.timed.nodes
                                              : timing.seconds / timing.nodes);
    const double perChoice = total > 0 ? coreSeconds / total : timing.seconds / timing.nodes;
    std::fprintf(out, "a choice: %.1f ns on each of %u thread%s, from %s tasks run whole (%s choices)\n",
                 perChoice * 1e9, options.threads, options.threads == 1 ? "" : "s",
                 countText(static_cast<double>(timing.tasks)).c_str(), countText(timing.nodes).c_str());
    // Core-hours are what a cluster counts; short searches read better in seconds or minutes.
    // The interval's ends take the unit of the estimate.
    const double estimated = total * perChoice;
    const auto coreTimeText = [&](double seconds) {
        if (estimated < 2 * 3600) return durationText(seconds, estimated);
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", seconds / 3600);
        return (seconds < 1000 * 3600 ? std::string(text) : countText(seconds / 3600)) + " core-hours";
    };
    const double onThreads = estimated / options.threads;
    std::fprintf(out, "core time: %s (%s to %s); on %u thread%s of this machine %s (%s to %s)\n",
                 coreTimeText(estimated).c_str(), coreTimeText(low * perChoice).c_str(),
                 coreTimeText(high * perChoice).c_str(), options.threads, options.threads == 1 ? "" : "s",
                 durationText(onThreads).c_str(), durationText(low * perChoice / options.threads, onThreads).c_str(),
                 durationText(high * perChoice / options.threads, onThreads).c_str());
    return 0;
}

}  // namespace quendrix::cli
