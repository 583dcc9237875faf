#include "support/descents.h"

#include <functional>

namespace quendrix::testing {

std::uint64_t runEveryWay(const LengthJob& job, std::span<const int> prefix, std::vector<Natural>& hits)
{
    std::vector<int> at(prefix.begin(), prefix.end());
    // run() and branches() count the root and one choice a level on the way to `at`, then the
    // choices below its level.
    const auto wayTo = [&] { return at.size() + 1; };
    const std::function<std::uint64_t()> inner = [&]() -> std::uint64_t {
        if (job.descentEndsAt(at)) return job.run(at, hits) - wayTo();
        std::vector<int> counts;
        std::uint64_t nodes = job.branches(at, [&](std::span<const int> child) { counts.push_back(child.back()); }) -
                              wayTo();
        for (const int count : counts) {
            at.push_back(count);
            nodes += inner();
            at.pop_back();
        }
        return nodes;
    };
    return prefix.size() + 1 + inner();
}

std::vector<SearchTask> cutFinely(const LengthJob& job, std::span<const int> prefix, double largestNodes, int split)
{
    std::vector<SearchTask> pieces = cutCoarseTask(job, prefix, split, largestNodes);
    for (std::size_t i = 0; i < pieces.size(); ++i) pieces[i].id = i;
    return pieces;
}

}  // namespace quendrix::testing
