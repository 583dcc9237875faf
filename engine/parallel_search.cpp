/*
 * Cuts a range of digit lengths into tasks, runs them on worker threads and puts the hits back
 * together by length. The SearchPlan constructor fixes the tasks, each a length and a prefix of
 * digit counts, and keeps one job with its tables per length. In runTasks() the workers draw tasks
 * from a shared counter and pass batches of results to the calling thread, which alone runs the
 * callbacks. Results arrive in any order; LengthCollector holds them until every shorter length is
 * complete. searchLengths() joins these steps for a whole request.
 */
#include "engine/parallel_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <limits>
#include <numeric>
#include <regex>
#include <stdexcept>
#include <thread>

#include "engine/length_search.h"

namespace quendrix {
namespace {

/// How many of the largest digits' counts a task fixes: none for short lengths, whose whole search
/// is quick, and up to two for long ones, so that there are many more tasks than threads and none
/// is long. The number of digit multisets of the length stands in for its work.
int splitDepth(unsigned base, int length)
{
    // The multisets number C(length + base - 1, base - 1), taken as a logarithm so that long
    // lengths do not overflow. Base 10 at length 19 gives C(28, 9) = 6,906,900, between the two
    // limits, so one count is fixed.
    const double logMultisets = std::lgamma(length + base) - std::lgamma(length + 1) - std::lgamma(base);
    const int depth = logMultisets < std::log(1e6) ? 0 : logMultisets < std::log(1e11) ? 1 : 2;
    static_assert(SearchTasks::MaxPrefix == LengthSearch<10, std::uint64_t, 1, DigitCounts<10>>::MaxPrefixLevels);
    // At least two digits keep open counts: base 2 is never split, and base 3 at most once.
    return std::min(depth, static_cast<int>(base) - 2);
}

std::string boundText(const std::optional<Natural>& bound) { return bound ? bound->str() : "-"; }

}  // namespace

// The mutex guards job alone; first and last are written in the SearchPlan constructor and only
// read afterwards, so a released job can be rebuilt from them. A length whose range is empty has
// no job and no tasks.
struct SearchPlan::LengthState {
    std::mutex mutex;
    std::unique_ptr<LengthJob> job;
    Natural first;
    Natural last;
};

SearchPlan::SearchPlan(const SearchRequest& request) : request_(request)
{
    if (request.base < MinBase || request.base > MaxBase) throw std::invalid_argument("base outside 2..36");
    const int longest = longestLength(request.base);
    if (request.lower < 1 || request.upper > longest || request.lower > request.upper)
        throw std::invalid_argument("lengths must satisfy 1 <= lower <= upper <= " + std::to_string(longest));

    // The sum also counts jobs that are not kept, so once it passes 8 MiB every later length drops
    // its job too and jobFor() builds it on demand.
    constexpr std::size_t KeptTableBytes = std::size_t{8} << 20;
    std::size_t keptBytes = 0;
    for (int length = request.lower; length <= request.upper; ++length) {
        auto state = std::make_unique<LengthState>();
        if (const auto bounds = boundsOf(length)) {
            state->first = bounds->first;
            state->last = bounds->second;
            auto job = makeLengthJob(request.base, length, state->first, state->last);
            job->prefixes(splitDepth(request.base, length),
                          [&](std::span<const int> prefix) { tasks_.add(length, prefix); });
            // The tables stay for the run while they are small together; the others are built
            // again when their length's tasks run.
            keptBytes += job->tableBytes();
            if (keptBytes <= KeptTableBytes) state->job = std::move(job);
        }
        // Added even for a length without tasks, because jobFor() and release() find a state at
        // index length - lower.
        lengths_.push_back(std::move(state));
    }
}

// Tasks of one length must be added one after another: lengths_ stores just the first index of
// each run. One task of length 1 followed by three of length 2 leaves the entries {0, 1} and {1,
// 2}.
void SearchTasks::add(int length, std::span<const int> prefix)
{
    if (counts_.size() >= std::numeric_limits<TaskIndex>::max()) throw std::length_error("too many tasks");
    Counts counts;
    // Open marks the slots the prefix does not fill, which is how operator[] recovers the prefix's
    // length.
    counts.fill(Open);
    for (std::size_t i = 0; i < prefix.size(); ++i) counts.at(i) = static_cast<std::uint16_t>(prefix[i]);
    if (lengths_.empty() || lengths_.back().length != length) lengths_.push_back({counts_.size(), length});
    counts_.push_back(counts);
}

int SearchTasks::length(std::size_t index) const
{
    // Finds the first run that starts after index; the run before it holds the task. With runs
    // starting at 0, 1 and 4, index 3 stops at the run of 4 and steps back to that of 1.
    const auto after = std::upper_bound(lengths_.begin(), lengths_.end(), index,
                                        [](std::size_t i, const LengthTasks& tasks) { return i < tasks.first; });
    return std::prev(after)->length;
}

SearchTask SearchTasks::operator[](std::size_t index) const
{
    SearchTask task{index, length(index), {}};
    for (const std::uint16_t count : counts_[index])
        if (count != Open) task.prefix.push_back(count);
    return task;
}

// Defined here, where LengthState is complete, as deleting it through unique_ptr requires.
SearchPlan::~SearchPlan() = default;

// Must stay in step with the pattern in requestOfFingerprint(), which reads this text back. A
// bound that was not given is written as "-".
std::string SearchPlan::fingerprint() const
{
    return "base=" + std::to_string(request_.base) + ",lengths=" + std::to_string(request_.lower) + "-" +
           std::to_string(request_.upper) + ",first=" + boundText(request_.first) +
           ",last=" + boundText(request_.last) + ",split=" + std::to_string(TaskSplitVersion);
}

std::optional<SearchRequest> requestOfFingerprint(std::string_view fingerprint)
{
    // The limits on digits keep stoi() and stoul() from overflowing. They do not check ranges:
    // base 99 passes here and is refused by the SearchPlan constructor.
    static const std::regex Pattern(
        "base=([0-9]{1,2}),lengths=([0-9]{1,4})-([0-9]{1,4}),first=(-|[0-9]+),"
        "last=(-|[0-9]+),split=([0-9]{1,4})");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(fingerprint.begin(), fingerprint.end(), match, Pattern)) return std::nullopt;
    if (std::stoi(match[6].str()) != TaskSplitVersion) return std::nullopt;
    SearchRequest request;
    request.base = static_cast<unsigned>(std::stoul(match[1].str()));
    request.lower = std::stoi(match[2].str());
    request.upper = std::stoi(match[3].str());
    if (match[4].str() != "-") request.first = Natural(match[4].str());
    if (match[5].str() != "-") request.last = Natural(match[5].str());
    return request;
}

// Bounds that cut nothing off still count as everything, such as a first of 0 or a last at or
// above the largest number of the longest length.
bool SearchPlan::coversEverything() const
{
    const int longest = longestLength(request_.base);
    return request_.lower == 1 && request_.upper == longest && (!request_.first || *request_.first == 0) &&
           (!request_.last || *request_.last >= naturalPower(request_.base, longest) - 1);
}

std::optional<std::pair<Natural, Natural>> SearchPlan::boundsOf(int length) const
{
    // Zero counts as a one-digit number, so length 1 starts at 0 instead of base^0 = 1. In base
    // 10, length 3 spans 100 to 999, and a requested first of 250 narrows it to 250 to 999.
    Natural first = length == 1 ? Natural(0) : naturalPower(request_.base, length - 1);
    Natural last = naturalPower(request_.base, length) - 1;
    if (request_.first) first = std::max(first, *request_.first);
    if (request_.last) last = std::min(last, *request_.last);
    if (first > last) return std::nullopt;
    return std::pair{first, last};
}

// The job is built under the length's own lock, so threads that need the same length wait for one
// build while other lengths go on. The reference outlives the lock and holds until release() is
// called for that length.
const LengthJob& SearchPlan::jobFor(int length) const
{
    LengthState& state = *lengths_[static_cast<std::size_t>(length - request_.lower)];
    const std::lock_guard lock(state.mutex);
    if (!state.job) state.job = makeLengthJob(request_.base, length, state.first, state.last);
    return *state.job;
}

void SearchPlan::release(int length) const
{
    LengthState& state = *lengths_[static_cast<std::size_t>(length - request_.lower)];
    const std::lock_guard lock(state.mutex);
    state.job.reset();
}

// Workers call this at the same time. When the search is stopped by an exception, the partial
// result is lost with it, so a returned result is a finished task.
TaskResult SearchPlan::run(const SearchTask& task, const std::atomic<bool>* stop) const
{
    TaskResult result;
    result.id = task.id;
    result.nodes = jobFor(task.length).run(task.prefix, result.hits, stop);
    std::sort(result.hits.begin(), result.hits.end());
    return result;
}

RunOutcome runTasks(const SearchPlan& plan, std::span<const TaskIndex> indices, unsigned threads,
                    const std::function<bool(std::vector<TaskResult>&)>& onDone,
                    const std::function<void(const TaskProgress&)>& onTick, const std::atomic<bool>* stop)
{
    const SearchTasks& tasks = plan.tasks();
    // Tasks of each length in this run, so that a length's tables go once its last task is done.
    std::vector<std::size_t> pendingByLength(static_cast<std::size_t>(plan.request().upper - plan.request().lower + 1));
    // Counted before the workers start; from then on the counts are touched only under the mutex.
    for (const TaskIndex index : indices)
        ++pendingByLength[static_cast<std::size_t>(tasks.length(index) - plan.request().lower)];

    std::mutex mutex;
    std::condition_variable finished;
    std::vector<TaskResult> ready;
    std::exception_ptr failure;
    std::atomic<std::size_t> next{0};
    // Raised by a failure, by onDone returning false or by the caller's stop flag. Workers watch
    // only this one; the loop below passes stop on to it.
    std::atomic<bool> halt{false};
    // Zero threads count as one, and there are never more workers than tasks. Without tasks no
    // worker starts, and the loop below ends on its first pass.
    const std::size_t workerCount = std::min<std::size_t>(std::max(1U, threads), indices.size());
    std::size_t running = workerCount;  ///< workers not yet ended

    // Workers hand their results over in small batches: a lock and a wake-up per task would cost
    // more than the shortest tasks.
    constexpr std::size_t BatchSize = 32;
    // Checked only when a task ends. The clock starts before a batch's first task, so a task of 20
    // ms or more is handed over as soon as it is done.
    constexpr auto BatchAge = std::chrono::milliseconds(20);
    const auto work = [&] {
        std::vector<TaskResult> batch;
        std::vector<int> lengthsDone;
        auto batchStarted = std::chrono::steady_clock::now();
        const auto handOver = [&] {
            const std::lock_guard lock(mutex);
            // A count reaches zero only after every task of that length has returned from run(),
            // so no worker still uses the job being released. A halted task is never counted, and
            // its length keeps its job.
            for (const int length : lengthsDone)
                if (--pendingByLength[static_cast<std::size_t>(length - plan.request().lower)] == 0)
                    plan.release(length);
            for (TaskResult& result : batch) ready.push_back(std::move(result));
            batch.clear();
            lengthsDone.clear();
            finished.notify_one();
        };
        try {
            // The atomic increment gives each position to exactly one worker.
            for (std::size_t i = next++; i < indices.size() && !halt; i = next++) {
                const SearchTask task = tasks[indices[i]];
                if (batch.empty()) batchStarted = std::chrono::steady_clock::now();
                batch.push_back(plan.run(task, &halt));
                lengthsDone.push_back(task.length);
                if (batch.size() >= BatchSize || std::chrono::steady_clock::now() - batchStarted >= BatchAge)
                    handOver();
            }
        } catch (const SearchStopped&) {
        } catch (...) {
            // Only the first failure is kept; halt makes the other workers give up their searches.
            const std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            halt = true;
        }
        // Also reached after an exception, so tasks finished before it still get to onDone.
        handOver();
        const std::lock_guard lock(mutex);
        // Lowered only after the last hand-over, so a reader that sees zero under the lock knows
        // that no more results will come.
        --running;
        finished.notify_one();
    };

    RunOutcome outcome;
    TaskProgress progress;
    progress.tasks = indices.size();
    {
        // Declared inside this block so that the threads are joined at its end, before failure is
        // read without the lock.
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < workerCount; ++i) workers.emplace_back(work);

        constexpr auto TickInterval = std::chrono::milliseconds(100);
        auto nextTick = std::chrono::steady_clock::now() + TickInterval;
        std::vector<TaskResult> batch;
        for (;;) {
            bool allEnded = false;
            {
                std::unique_lock lock(mutex);
                finished.wait_until(lock, nextTick, [&] { return !ready.empty() || running == 0; });
                // The swap keeps the lock short: onDone then works on batch while workers fill
                // ready again.
                batch.swap(ready);
                allEnded = running == 0;
            }
            if (stop != nullptr && stop->load() && !halt) {
                halt = true;
                outcome.stopped = true;
            }
            if (!batch.empty()) {
                progress.tasksDone += batch.size();
                // Summed before onDone, which may move the results out of the batch. Batches that
                // come in after a halt are still passed on, but the answer no longer matters.
                for (const TaskResult& result : batch) progress.nodes += result.nodes;
                if (!onDone(batch) && !halt) {
                    halt = true;
                    outcome.stopped = true;
                }
                batch.clear();
            }
            if (std::chrono::steady_clock::now() >= nextTick) {
                if (onTick) onTick(progress);
                // Counted from now, so a slow callback delays later ticks instead of bunching
                // them.
                nextTick = std::chrono::steady_clock::now() + TickInterval;
            }
            if (allEnded) {
                const std::lock_guard lock(mutex);
                if (ready.empty()) break;
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
    // A last report with the final totals, which a run shorter than one tick would otherwise never
    // give.
    if (onTick) onTick(progress);
    if (stop != nullptr && stop->load()) outcome.stopped = true;
    outcome.nodes = progress.nodes;
    return outcome;
}

LengthCollector::LengthCollector(const SearchPlan& plan, std::span<const TaskIndex> inScope)
    : plan_(plan),
      inScope_(plan.tasks().size()),
      seen_(plan.tasks().size()),
      lengths_(static_cast<std::size_t>(plan.request().upper - plan.request().lower + 1)),
      nextLength_(plan.request().lower)
{
    for (const TaskIndex index : inScope) {
        // An index listed twice counts once; otherwise pending could not return to zero, as add()
        // accepts each task only once.
        if (inScope_[index]) continue;
        inScope_[index] = true;
        ++lengths_[static_cast<std::size_t>(plan.tasks().length(index) - plan.request().lower)].pending;
        ++pendingTasks_;
    }
}

// Results that are out of scope or already seen change nothing. With lengths 3 to 5, completing 4
// first returns nothing; completing 3 then returns both.
std::vector<LengthHits> LengthCollector::add(TaskResult&& result)
{
    const auto id = static_cast<std::size_t>(result.id);
    if (id < seen_.size() && inScope_[id] && !seen_[id]) {
        seen_[id] = true;
        --pendingTasks_;
        Length& length = lengths_[static_cast<std::size_t>(plan_.tasks().length(id) - plan_.request().lower)];
        --length.pending;
        for (Natural& hit : result.hits) length.hits.push_back(std::move(hit));
    }
    return settled();
}

std::vector<LengthHits> LengthCollector::settled()
{
    std::vector<LengthHits> settled;
    while (nextLength_ <= plan_.request().upper) {
        Length& length = lengths_[static_cast<std::size_t>(nextLength_ - plan_.request().lower)];
        if (length.pending != 0) break;
        // Each task sorted its own hits, but tasks arrive in any order, so the joined list is
        // sorted again.
        std::sort(length.hits.begin(), length.hits.end());
        settled.push_back({nextLength_, std::move(length.hits)});
        ++nextLength_;
    }
    return settled;
}

LengthSearchResult searchLengths(const SearchRequest& request, unsigned threads,
                                 const std::function<bool(const LengthHits&)>& onLength,
                                 const std::function<void(const LengthProgress&)>& onProgress)
{
    const SearchPlan plan(request);
    std::vector<TaskIndex> all(plan.tasks().size());
    std::iota(all.begin(), all.end(), TaskIndex{0});
    LengthCollector collector(plan, all);
    LengthSearchResult result;
    LengthProgress progress;
    progress.tasks = all.size();
    progress.lengths = request.upper - request.lower + 1;

    // Runs on the calling thread only, so the collector and the totals need no lock. Once onLength
    // returns false, the remaining settled lengths are not reported.
    const auto report = [&](std::vector<LengthHits> settled) {
        for (const LengthHits& length : settled) {
            result.hits += length.hits.size();
            ++progress.lengthsDone;
            if (!onLength(length)) {
                result.stopped = true;
                return false;
            }
        }
        return true;
    };
    // Lengths without tasks settle before any task ends.
    if (!report(collector.settled())) return result;
    const RunOutcome outcome = runTasks(
        plan, all, threads,
        [&](std::vector<TaskResult>& batch) {
            // Workers may still hand in tasks they finished after a callback asked to stop.
            if (result.stopped) return false;
            for (TaskResult& task : batch)
                if (!report(collector.add(std::move(task)))) return false;
            return true;
        },
        [&](const TaskProgress& tasks) {
            progress.tasksDone = tasks.tasksDone;
            progress.nodes = tasks.nodes;
            if (onProgress) onProgress(progress);
        });
    // No stop flag was passed to runTasks(), so only onLength can stop the run, and report() has
    // already recorded that.
    result.nodes = outcome.nodes;
    return result;
}

}  // namespace quendrix
