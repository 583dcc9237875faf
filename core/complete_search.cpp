/*
 * Finds the narcissistic numbers of a range of decimal lengths on several threads and hands them
 * over length by length, shortest first. Each length becomes a LengthState and a set of tasks, one
 * for each possible count of nines. Workers draw tasks from a shared counter and add their results
 * to the state under one mutex. The calling thread waits for each length in turn, sorts its hits
 * and passes them to onLength, whose answer can end the search early.
 */
#include "core/complete_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/narcissistic_search.h"

namespace quendrix {
namespace {

/// The search of one length, behind a common face for every number type.
class LengthJob {
public:
    virtual ~LengthJob() = default;
    /// The numbers with `topCount` nines, as decimal text; returns the choices examined.
    virtual std::uint64_t run(int topCount, std::vector<std::string>& hits) const = 0;
};

// Both bounds must fit Number, because the casts would silently cut them; makeJob picks the type
// by length for that reason. Workers call run() on the same job at the same time, so each call
// collects into its own `found`.
template <typename Number, int WindowWords, typename Counts>
class TypedLengthJob : public LengthJob {
public:
    TypedLengthJob(int length, const WideNumber& first, const WideNumber& last)
        : search_(length, static_cast<Number>(first), static_cast<Number>(last))
    {
    }

    std::uint64_t run(int topCount, std::vector<std::string>& hits) const override
    {
        std::vector<Number> found;
        const std::uint64_t nodes = search_.run(found, topCount);
        for (const Number& hit : found) hits.push_back(decimalText(hit));
        return nodes;
    }

private:
    LengthSearch<Number, WindowWords, Counts> search_;
};

/// The fastest types for each length: 64 bits hold sums up to 19 digits and 128 bits up to 38;
/// a window of 15 digits serves up to 19, one of 31 up to 38, 47 beyond; digit counts fit one
/// word up to 31 digits.
std::unique_ptr<LengthJob> makeJob(int length, const WideNumber& first, const WideNumber& last)
{
    // The first test that holds decides, so the order matters: length 25 fails this one, passes
    // the next and gets UInt128 with two window words and SmallDigitCounts.
    if (length <= 19) return std::make_unique<TypedLengthJob<std::uint64_t, 1, SmallDigitCounts>>(length, first, last);
    if (length <= 31) return std::make_unique<TypedLengthJob<UInt128, 2, SmallDigitCounts>>(length, first, last);
    if (length <= 38) return std::make_unique<TypedLengthJob<UInt128, 2, DigitCounts>>(length, first, last);
    return std::make_unique<TypedLengthJob<WideNumber, 3, DigitCounts>>(length, first, last);
}

// Kept on the heap because tasks point to it while the list of lengths grows, and because a
// once_flag cannot be moved.
struct LengthState {
    int length = 0;
    WideNumber first;
    WideNumber last;
    std::once_flag prepared;
    std::unique_ptr<LengthJob> job;
    // Stays 0 for a length with no numbers in the requested range, which is then reported at once,
    // without hits.
    std::size_t tasksLeft = 0;
    std::vector<std::string> hits;
};

struct Task {
    LengthState* length;
    int topCount;
};

}  // namespace

CompleteSearchResult searchLengths(const CompleteSearchRequest& request,
                                   const std::function<bool(const LengthHits&)>& onLength,
                                   const std::function<void(const SearchProgress&)>& onProgress)
{
    if (request.lower < 1 || request.upper > LongestNarcissisticLength || request.lower > request.upper)
        throw std::invalid_argument("lengths must satisfy 1 <= lower <= upper <= 60");

    // Each length is split by the count of nines, so that every thread has work to the end.
    std::vector<std::unique_ptr<LengthState>> lengths;
    std::vector<Task> tasks;
    for (int length = request.lower; length <= request.upper; ++length) {
        WideNumber first = length == 1 ? WideNumber(0) : wideTenToThe(length - 1);
        WideNumber last = wideTenToThe(length) - 1;
        // With bounds 500 and 20000, length 3 runs from 500 to 999, length 5 from 10000 to 20000,
        // and length 2 gets no tasks because 500 is above 99.
        if (request.first) first = std::max(first, *request.first);
        if (request.last) last = std::min(last, *request.last);
        auto state = std::make_unique<LengthState>();
        state->length = length;
        state->first = first;
        state->last = last;
        if (first <= last) {
            state->tasksLeft = static_cast<std::size_t>(length) + 1;
            for (int topCount = 0; topCount <= length; ++topCount) tasks.push_back({state.get(), topCount});
        }
        lengths.push_back(std::move(state));
    }

    // Guards the hits and tasksLeft of every length, tasksDone and nodes once the workers run.
    std::mutex mutex;
    std::condition_variable settled;
    std::atomic<std::size_t> nextTask{0};
    std::atomic<bool> stop{false};
    std::size_t tasksDone = 0;
    std::uint64_t nodes = 0;

    const auto work = [&] {
        std::vector<std::string> hits;
        // The atomic increment gives each task to one worker. `stop` is looked at between tasks,
        // so a task already begun runs to its end.
        for (std::size_t i = nextTask++; i < tasks.size() && !stop; i = nextTask++) {
            LengthState& state = *tasks[i].length;
            // The first worker to reach a length builds its job while others wanting the same
            // length wait, so tables are not built before they are needed.
            std::call_once(state.prepared, [&] { state.job = makeJob(state.length, state.first, state.last); });
            hits.clear();
            const std::uint64_t examined = state.job->run(tasks[i].topCount, hits);
            const std::lock_guard lock(mutex);
            state.hits.insert(state.hits.end(), hits.begin(), hits.end());
            // Counted down after run() has returned, so at 0 no worker is still using the job.
            if (--state.tasksLeft == 0) state.job.reset();  // its tables are no longer needed
            ++tasksDone;
            nodes += examined;
            settled.notify_one();
        }
    };

    CompleteSearchResult result;
    {
        // Declared after everything the workers use, so leaving this block, even by an exception,
        // joins them before any of it is destroyed.
        std::vector<std::jthread> workers;
        for (unsigned i = 0; i < std::max(1U, request.threads); ++i) workers.emplace_back(work);

        SearchProgress progress;
        progress.tasks = tasks.size();
        progress.lengths = static_cast<int>(lengths.size());
        constexpr auto ProgressInterval = std::chrono::milliseconds(100);
        auto nextProgress = std::chrono::steady_clock::now() + ProgressInterval;
        for (const auto& state : lengths) {
            {
                std::unique_lock lock(mutex);
                while (state->tasksLeft != 0) {
                    settled.wait_until(lock, nextProgress);
                    if (onProgress && std::chrono::steady_clock::now() >= nextProgress) {
                        progress.tasksDone = tasksDone;
                        // The callback runs without the lock, so a slow one does not keep workers
                        // from recording results. tasksLeft is tested again once the lock is back.
                        lock.unlock();
                        onProgress(progress);
                        lock.lock();
                        nextProgress = std::chrono::steady_clock::now() + ProgressInterval;
                    }
                }
            }
            // With no tasks left, no worker touches these hits again, so they can be moved without
            // the lock.
            LengthHits done{state->length, std::move(state->hits)};
            // Tasks finish in any order. Texts of one length have equally many digits, so text
            // order is numeric order: 153, 370, 371, 407.
            std::sort(done.hits.begin(), done.hits.end());
            result.hits += done.hits.size();
            ++progress.lengthsDone;
            bool goOn = false;
            try {
                goOn = onLength(done);
            } catch (...) {
                // Set before the exception leaves, or joining the workers would wait for all
                // remaining tasks.
                stop = true;
                throw;
            }
            if (!goOn) {
                stop = true;
                result.stopped = true;
                break;
            }
        }
    }
    // Read without the lock because the workers have been joined; after an early stop it includes
    // the tasks that were still finishing.
    result.nodes = nodes;
    return result;
}

}  // namespace quendrix
