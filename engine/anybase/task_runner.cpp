/*
 * Runs chosen tasks on worker threads while the calling thread delivers their results. Workers
 * claim positions from a shared counter, gather results in batches of their own and move them to
 * `ready` under the mutex. The calling thread swaps that list out and runs the callbacks without
 * the lock. A raised stop, a callback's refusal and a worker's exception all end the run through
 * `halt`, after which finished results are still delivered.
 */
#include "engine/anybase/task_runner.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quendrix {

RunOutcome runTasks(const SearchPlan& plan, std::span<const TaskIndex> indices, unsigned threads,
                    const std::function<bool(std::vector<TaskResult>&)>& onDone,
                    const std::function<void(const TaskProgress&)>& onTick, const std::atomic<bool>* stop)
{
    const SearchTasks& tasks = plan.tasks();
    // Tasks of each length in this run, so that a length's tables go once its last task is done.
    std::vector<std::size_t> pendingByLength(static_cast<std::size_t>(plan.request().upper - plan.request().lower + 1));
    // Counts only the given indices, so a shard frees a length after its own last task of it.
    for (const TaskIndex index : indices)
        ++pendingByLength[static_cast<std::size_t>(tasks.length(index) - plan.request().lower)];

    // Guards `ready`, `failure`, `running` and, once the workers start, `pendingByLength`.
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<TaskResult> ready;
    std::exception_ptr failure;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> halt{false};
    // Zero threads count as one. Without indices there are no workers, and the loop below ends on
    // its first pass.
    const std::size_t workerCount = std::min<std::size_t>(std::max(1U, threads), indices.size());
    std::size_t running = workerCount;  ///< workers not yet ended

    // Workers hand their results over in small batches: a lock and a wake-up per task would cost
    // more than the shortest tasks.
    constexpr std::size_t BatchSize = 32;
    // Looked at only after a task ends, so a long task delays its batch until it is done.
    constexpr auto BatchAge = std::chrono::milliseconds(20);
    const auto work = [&] {
        std::vector<TaskResult> batch;
        std::vector<int> lengthsDone;
        auto batchStarted = std::chrono::steady_clock::now();
        const auto handOver = [&] {
            const std::lock_guard lock(mutex);
            // The countdown covers finished tasks only, so at zero no thread still uses the
            // tables. Abandoned tasks keep it above zero.
            for (const int length : lengthsDone)
                if (--pendingByLength[static_cast<std::size_t>(length - plan.request().lower)] == 0)
                    plan.release(length);
            for (TaskResult& result : batch) ready.push_back(std::move(result));
            batch.clear();
            lengthsDone.clear();
            finished.notify_one();
        };
        try {
            // The atomic increment gives each position to one worker.
            for (std::size_t i = next++; i < indices.size() && !halt; i = next++) {
                const SearchTask task = tasks[indices[i]];
                if (batch.empty()) batchStarted = std::chrono::steady_clock::now();
                // Passes `halt` and not `stop`, so every reason to end the run also interrupts
                // tasks in progress.
                batch.push_back(plan.run(task, &halt));
                lengthsDone.push_back(task.length);
                if (batch.size() >= BatchSize || std::chrono::steady_clock::now() - batchStarted >= BatchAge)
                    handOver();
            }
        } catch (const SearchStopped&) {
        } catch (...) {
            const std::lock_guard lock(mutex);
            // Only the first exception is kept, for the calling thread to rethrow.
            if (!failure) failure = std::current_exception();
            halt = true;
        }
        // Outside the try block, so a halted worker still delivers what it finished.
        handOver();
        const std::lock_guard lock(mutex);
        // Comes after the last hand-over: once `running` is 0, nothing more can reach `ready`.
        --running;
        finished.notify_one();
    };

    RunOutcome outcome;
    TaskProgress progress;
    progress.tasks = indices.size();
    {
        // Leaving this block joins the workers, so `failure` can be read without the lock
        // afterwards.
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < workerCount; ++i) workers.emplace_back(work);

        constexpr auto TickInterval = std::chrono::milliseconds(100);
        auto nextTick = std::chrono::steady_clock::now() + TickInterval;
        std::vector<TaskResult> batch;
        for (;;) {
            bool allEnded = false;
            {
                std::unique_lock lock(mutex);
                // The tick deadline also bounds how long a raised `stop` goes unseen while no
                // results arrive.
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
                // onDone stands first so that it is called even after a halt.
                if (!onDone(batch) && !halt) {
                    halt = true;
                    outcome.stopped = true;
                }
                batch.clear();
            }
            if (std::chrono::steady_clock::now() >= nextTick) {
                if (onTick) onTick(progress);
                // Counted from now, so a slow callback causes no burst of overdue ticks.
                nextTick = std::chrono::steady_clock::now() + TickInterval;
            }
            if (allEnded) {
                const std::lock_guard lock(mutex);
                if (ready.empty()) break;
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
    // Reports the final totals, even for a run shorter than one tick.
    if (onTick) onTick(progress);
    // Also covers a stop raised after the loop's last look, or after something else had already
    // halted the run.
    if (stop != nullptr && stop->load()) outcome.stopped = true;
    outcome.nodes = progress.nodes;
    return outcome;
}

}  // namespace quendrix
