/*
 * Keeps a count of awaited tasks for each length; add() lowers it and pools the hits, and
 * settled() moves a cursor up to the first length still waiting. The plan is held by reference and
 * must outlive the collector.
 */
#include "engine/anybase/length_collector.h"

#include <algorithm>

namespace quendrix {

LengthCollector::LengthCollector(const SearchPlan& plan, std::span<const TaskIndex> inScope)
    : plan_(plan),
      inScope_(plan.tasks().size()),
      seen_(plan.tasks().size()),
      lengths_(static_cast<std::size_t>(plan.request().upper - plan.request().lower + 1)),
      nextLength_(plan.request().lower)
{
    for (const TaskIndex index : inScope) {
        // An index listed twice must count once, as add() accepts one result per task and the
        // length would otherwise never settle.
        if (inScope_[index]) continue;
        inScope_[index] = true;
        ++lengths_[static_cast<std::size_t>(plan.tasks().length(index) - plan.request().lower)].pending;
        ++pendingTasks_;
    }
}

std::vector<LengthHits> LengthCollector::add(TaskResult&& result)
{
    const std::optional<std::size_t> index = plan_.tasks().indexOf(result.id);
    if (index && inScope_[*index] && !seen_[*index]) {
        seen_[*index] = true;
        --pendingTasks_;
        Length& length = lengths_[static_cast<std::size_t>(plan_.tasks().length(*index) - plan_.request().lower)];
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
        // With lengths 3 to 5 and only 4 pending, this call returns 3; once 4 is in, the next
        // returns 4 and 5.
        if (length.pending != 0) break;
        std::sort(length.hits.begin(), length.hits.end());
        settled.push_back({nextLength_, std::move(length.hits)});
        ++nextLength_;
    }
    return settled;
}

}  // namespace quendrix
