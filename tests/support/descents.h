#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/anybase/length_job.h"
#include "engine/anybase/search_plan.h"

// The descents and cuts of one length's tasks, in the forms the tests compare.

namespace quendrix::testing {

/// The descent of LengthJob::estimateNodes() through every branch instead of one, down to where
/// descentEndsAt() says, adding up the choices as the contracts of run() and branches() count
/// them: the hits and digit choices of run(prefix), which checks the descent's accounting.
std::uint64_t runEveryWay(const LengthJob& job, std::span<const int> prefix, std::vector<Natural>& hits);

/// The pieces that split version `split` cuts the task of `prefix` into (cutCoarseTask()), with
/// ids 0, 1, 2, ... in their order.
std::vector<SearchTask> cutFinely(const LengthJob& job, std::span<const int> prefix,
                                  double largestNodes = LargestTaskNodes, int split = TaskSplitVersion);

}  // namespace quendrix::testing
