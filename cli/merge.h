#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/hit_format.h"

namespace quendrix::cli {

/// `quendrix-search merge` as the command line asks for it.
struct MergeOptions {
    std::vector<std::string> journals;
    HitFormat format = HitFormat::Decimal;
    bool count = false;
};

/// Checks that the journals belong to one search and together hold every one of its tasks
/// exactly once, then prints the hits in ascending order. Returns 0 when the search is complete,
/// 1 when tasks are missing (it then names the shards to run again as a Slurm array list and
/// prints no hits), 2 for bad input or conflicting journals.
int runMerge(const MergeOptions& options, const CommandContext& context);

}  // namespace quendrix::cli
