#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/anybase/search_plan.h"

namespace quendrix {

/// Progress of runTasks(), as the calling thread sees it.
struct TaskProgress {
    std::size_t tasksDone = 0;  ///< of those given to runTasks()
    std::size_t tasks = 0;
    std::uint64_t nodes = 0;  ///< digit choices examined by the finished tasks
};

struct RunOutcome {
    bool stopped = false;  ///< *stop was raised or a callback asked to stop
    std::uint64_t nodes = 0;
};

/// Runs the tasks of `plan` at the given indices, in that order, on `threads` threads. Hands
/// finished tasks to onDone on the calling thread, in batches of those that finished together,
/// in no particular order; onDone returning false stops the run. Calls onTick on the calling
/// thread about every tenth of a second. When *stop is raised, the tasks still running are
/// abandoned, every task that finished is handed over, and the outcome says stopped.
RunOutcome runTasks(const SearchPlan& plan, std::span<const TaskIndex> indices, unsigned threads,
                    const std::function<bool(std::vector<TaskResult>&)>& onDone,
                    const std::function<void(const TaskProgress&)>& onTick = {},
                    const std::atomic<bool>* stop = nullptr);

}  // namespace quendrix
