#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/anybase/search_plan.h"

namespace quendrix {

/// The hits of one length, ascending.
struct LengthHits {
    int length = 0;
    std::vector<Natural> hits;
};

/// Gathers finished tasks and hands out each length, in ascending order, once every one of its
/// tasks that is in scope and every shorter length is in.
class LengthCollector {
public:
    /// `inScope` are indices into plan.tasks(): the tasks that will be added.
    LengthCollector(const SearchPlan& plan, std::span<const TaskIndex> inScope);
    /// Adds a finished task (a second result of one task is ignored) and returns the lengths it settles.
    std::vector<LengthHits> add(TaskResult&& result);
    /// The lengths settled and not handed out yet: at the start, those without tasks in scope.
    std::vector<LengthHits> settled();
    bool complete() const { return pendingTasks_ == 0; }

private:
    struct Length {
        std::size_t pending = 0;
        std::vector<Natural> hits;
    };
    const SearchPlan& plan_;
    std::vector<bool> inScope_;    ///< by task index
    std::vector<bool> seen_;       ///< by task index
    std::vector<Length> lengths_;  ///< by length - lower
    int nextLength_;
    std::size_t pendingTasks_ = 0;
};

}  // namespace quendrix
