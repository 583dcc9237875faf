/*
 * Runs a complete any-base search in one call: the request is cut into tasks, the tasks run on
 * threads, and their results are joined again into whole lengths. Finished tasks flow from
 * runTasks() into the collector, and the lengths it settles go through report(), which updates the
 * shared result and progress before it calls the caller back. A false from that callback travels
 * back through the batch handler to the task runner.
 */
#include "support/search_lengths.h"

#include <vector>

#include "engine/anybase/task_runner.h"

namespace quendrix::testing {

LengthSearchResult searchLengths(const SearchRequest& request, unsigned threads,
                                 const std::function<bool(const LengthHits&)>& onLength,
                                 const std::function<void(const LengthProgress&)>& onProgress)
{
    const SearchPlan plan(request);
    const std::vector<TaskIndex> all = plan.tasksOf(std::nullopt);
    LengthCollector collector(plan, all);
    LengthSearchResult result;
    LengthProgress progress;
    progress.tasks = all.size();
    progress.lengths = request.upper - request.lower + 1;

    // The hits are added before the callback runs, so a length whose callback returns false still
    // counts in result.hits, while the lengths settled after it do not.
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
            // The default onProgress is an empty std::function, and calling one throws
            // std::bad_function_call.
            if (onProgress) onProgress(progress);
        });
    result.nodes = outcome.nodes;
    return result;
}

std::vector<Natural> searchHits(const SearchRequest& request, unsigned threads)
{
    std::vector<Natural> hits;
    searchLengths(request, threads, [&](const LengthHits& length) {
        hits.insert(hits.end(), length.hits.begin(), length.hits.end());
        return true;
    });
    return hits;
}

std::vector<unsigned> compiledBases() { return basesToCheck(); }

std::unique_ptr<LengthJob> makeWideLengthJob(unsigned base, int length, const Natural& first, const Natural& last)
{
    return makeLengthJob(base, length, first, last, longestSearchableLength(base));
}

}  // namespace quendrix::testing
