#include "engine/parallel_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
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
    const double logMultisets = std::lgamma(length + base) - std::lgamma(length + 1) - std::lgamma(base);
    const int depth = logMultisets < std::log(1e6) ? 0 : logMultisets < std::log(1e9) ? 1 : 2;
    return std::min(depth, static_cast<int>(base) - 2);
}

std::string boundText(const std::optional<Natural>& bound) { return bound ? bound->str() : "-"; }

}  // namespace

struct SearchPlan::LengthState {
    std::once_flag built;
    std::mutex mutex;
    std::unique_ptr<LengthJob> job;
    Natural first;
    Natural last;
};

SearchPlan::SearchPlan(const SearchSpec& spec) : spec_(spec)
{
    if (spec.base < MinBase || spec.base > MaxBase) throw std::invalid_argument("base outside 2..36");
    const int longest = longestLength(spec.base);
    if (spec.lower < 1 || spec.upper > longest || spec.lower > spec.upper)
        throw std::invalid_argument("lengths must satisfy 1 <= lower <= upper <= " + std::to_string(longest));

    for (int length = spec.lower; length <= spec.upper; ++length) {
        auto state = std::make_unique<LengthState>();
        if (const auto bounds = boundsOf(length)) {
            state->first = bounds->first;
            state->last = bounds->second;
            const auto job = makeLengthJob(spec.base, length, state->first, state->last);
            job->prefixes(splitDepth(spec.base, length), [&](std::span<const int> prefix) {
                tasks_.push_back({tasks_.size(), length, std::vector<int>(prefix.begin(), prefix.end())});
            });
        }
        lengths_.push_back(std::move(state));
    }
}

SearchPlan::~SearchPlan() = default;

std::string SearchPlan::fingerprint() const
{
    return "base=" + std::to_string(spec_.base) + ",lengths=" + std::to_string(spec_.lower) + "-" +
           std::to_string(spec_.upper) + ",first=" + boundText(spec_.first) + ",last=" + boundText(spec_.last) +
           ",split=" + std::to_string(TaskSplitVersion);
}

std::optional<SearchSpec> specOfFingerprint(std::string_view fingerprint)
{
    static const std::regex Pattern(
        "base=([0-9]{1,2}),lengths=([0-9]{1,4})-([0-9]{1,4}),first=(-|[0-9]+),"
        "last=(-|[0-9]+),split=([0-9]{1,4})");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(fingerprint.begin(), fingerprint.end(), match, Pattern)) return std::nullopt;
    if (std::stoi(match[6].str()) != TaskSplitVersion) return std::nullopt;
    SearchSpec spec;
    spec.base = static_cast<unsigned>(std::stoul(match[1].str()));
    spec.lower = std::stoi(match[2].str());
    spec.upper = std::stoi(match[3].str());
    if (match[4].str() != "-") spec.first = Natural(match[4].str());
    if (match[5].str() != "-") spec.last = Natural(match[5].str());
    return spec;
}

bool SearchPlan::coversEverything() const
{
    const int longest = longestLength(spec_.base);
    return spec_.lower == 1 && spec_.upper == longest && (!spec_.first || *spec_.first == 0) &&
           (!spec_.last || *spec_.last >= naturalPower(spec_.base, longest) - 1);
}

std::optional<std::pair<Natural, Natural>> SearchPlan::boundsOf(int length) const
{
    Natural first = length == 1 ? Natural(0) : naturalPower(spec_.base, length - 1);
    Natural last = naturalPower(spec_.base, length) - 1;
    if (spec_.first) first = std::max(first, *spec_.first);
    if (spec_.last) last = std::min(last, *spec_.last);
    if (first > last) return std::nullopt;
    return std::pair{first, last};
}

const LengthJob& SearchPlan::jobFor(int length) const
{
    LengthState& state = *lengths_[static_cast<std::size_t>(length - spec_.lower)];
    const std::lock_guard lock(state.mutex);
    if (!state.job) state.job = makeLengthJob(spec_.base, length, state.first, state.last);
    return *state.job;
}

void SearchPlan::release(int length) const
{
    LengthState& state = *lengths_[static_cast<std::size_t>(length - spec_.lower)];
    const std::lock_guard lock(state.mutex);
    state.job.reset();
}

TaskResult SearchPlan::run(const SearchTask& task, const std::atomic<bool>* stop) const
{
    TaskResult result;
    result.id = task.id;
    result.nodes = jobFor(task.length).run(task.prefix, result.hits, stop);
    std::sort(result.hits.begin(), result.hits.end());
    return result;
}

RunOutcome runTasks(const SearchPlan& plan, std::span<const std::size_t> indices, unsigned threads,
                    const std::function<bool(std::vector<TaskResult>&)>& onDone,
                    const std::function<void(const TaskProgress&)>& onTick, const std::atomic<bool>* stop)
{
    const std::vector<SearchTask>& tasks = plan.tasks();
    // Tasks of each length in this run, so that a length's tables go once its last task is done.
    std::vector<std::size_t> pendingByLength(static_cast<std::size_t>(plan.spec().upper - plan.spec().lower + 1));
    for (const std::size_t index : indices)
        ++pendingByLength[static_cast<std::size_t>(tasks[index].length - plan.spec().lower)];

    std::mutex mutex;
    std::condition_variable finished;
    std::vector<TaskResult> ready;
    std::exception_ptr failure;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> halt{false};
    const std::size_t workerCount = std::min<std::size_t>(std::max(1U, threads), indices.size());
    std::size_t running = workerCount;  ///< workers not yet ended

    // Workers hand their results over in small batches: a lock and a wake-up per task would cost
    // more than the shortest tasks.
    constexpr std::size_t BatchSize = 32;
    constexpr auto BatchAge = std::chrono::milliseconds(20);
    const auto work = [&] {
        std::vector<TaskResult> batch;
        std::vector<int> lengthsDone;
        auto batchStarted = std::chrono::steady_clock::now();
        const auto handOver = [&] {
            const std::lock_guard lock(mutex);
            for (const int length : lengthsDone)
                if (--pendingByLength[static_cast<std::size_t>(length - plan.spec().lower)] == 0) plan.release(length);
            for (TaskResult& result : batch) ready.push_back(std::move(result));
            batch.clear();
            lengthsDone.clear();
            finished.notify_one();
        };
        try {
            for (std::size_t i = next++; i < indices.size() && !halt; i = next++) {
                const SearchTask& task = tasks[indices[i]];
                if (batch.empty()) batchStarted = std::chrono::steady_clock::now();
                batch.push_back(plan.run(task, &halt));
                lengthsDone.push_back(task.length);
                if (batch.size() >= BatchSize || std::chrono::steady_clock::now() - batchStarted >= BatchAge)
                    handOver();
            }
        } catch (const SearchStopped&) {
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            halt = true;
        }
        handOver();
        const std::lock_guard lock(mutex);
        --running;
        finished.notify_one();
    };

    RunOutcome outcome;
    TaskProgress progress;
    progress.tasks = indices.size();
    {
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
                batch.swap(ready);
                allEnded = running == 0;
            }
            if (stop != nullptr && stop->load() && !halt) {
                halt = true;
                outcome.stopped = true;
            }
            if (!batch.empty()) {
                progress.tasksDone += batch.size();
                for (const TaskResult& result : batch) progress.nodes += result.nodes;
                if (!onDone(batch) && !halt) {
                    halt = true;
                    outcome.stopped = true;
                }
                batch.clear();
            }
            if (std::chrono::steady_clock::now() >= nextTick) {
                if (onTick) onTick(progress);
                nextTick = std::chrono::steady_clock::now() + TickInterval;
            }
            if (allEnded) {
                const std::lock_guard lock(mutex);
                if (ready.empty()) break;
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
    if (onTick) onTick(progress);
    if (stop != nullptr && stop->load()) outcome.stopped = true;
    outcome.nodes = progress.nodes;
    return outcome;
}

LengthCollector::LengthCollector(const SearchPlan& plan, std::span<const std::size_t> inScope)
    : plan_(plan),
      inScope_(plan.tasks().size()),
      seen_(plan.tasks().size()),
      lengths_(static_cast<std::size_t>(plan.spec().upper - plan.spec().lower + 1)),
      nextLength_(plan.spec().lower)
{
    for (const std::size_t index : inScope) {
        if (inScope_[index] != 0) continue;
        inScope_[index] = 1;
        ++lengths_[static_cast<std::size_t>(plan.tasks()[index].length - plan.spec().lower)].pending;
        ++pendingTasks_;
    }
}

std::vector<LengthHits> LengthCollector::add(TaskResult&& result)
{
    const auto id = static_cast<std::size_t>(result.id);
    if (id < seen_.size() && inScope_[id] != 0 && seen_[id] == 0) {
        seen_[id] = 1;
        --pendingTasks_;
        Length& length = lengths_[static_cast<std::size_t>(plan_.tasks()[id].length - plan_.spec().lower)];
        --length.pending;
        for (Natural& hit : result.hits) length.hits.push_back(std::move(hit));
    }
    std::vector<LengthHits> settled;
    while (nextLength_ <= plan_.spec().upper) {
        Length& length = lengths_[static_cast<std::size_t>(nextLength_ - plan_.spec().lower)];
        if (length.pending != 0) break;
        std::sort(length.hits.begin(), length.hits.end());
        settled.push_back({nextLength_, std::move(length.hits)});
        ++nextLength_;
    }
    return settled;
}

LengthSearchResult searchLengths(const SearchSpec& spec, unsigned threads,
                                 const std::function<bool(const LengthHits&)>& onLength,
                                 const std::function<void(const LengthProgress&)>& onProgress)
{
    const SearchPlan plan(spec);
    std::vector<std::size_t> all(plan.tasks().size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    LengthCollector collector(plan, all);
    LengthSearchResult result;
    LengthProgress progress;
    progress.tasks = all.size();
    progress.lengths = spec.upper - spec.lower + 1;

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
    if (!report(collector.add(TaskResult{plan.tasks().size(), {}, 0}))) return result;
    const RunOutcome outcome = runTasks(
        plan, all, threads,
        [&](std::vector<TaskResult>& batch) {
            for (TaskResult& task : batch) {
                progress.tasksDone += 1;
                progress.nodes += task.nodes;
                if (!report(collector.add(std::move(task)))) return false;
            }
            return true;
        },
        [&](const TaskProgress&) {
            if (onProgress) onProgress(progress);
        });
    if (onProgress) onProgress(progress);
    result.nodes = outcome.nodes;
    return result;
}

}  // namespace quendrix
