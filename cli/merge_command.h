#pragma once

#include "cli/search_command_line.h"

namespace quendrix::cli {

/// `quendrix-search merge [--format F] JOURNAL...`: checks that the journals belong to one search
/// and together hold every one of its tasks exactly once, then prints the hits in ascending order.
/// Returns 0 when the search is complete, 1 when tasks are missing (it then names the shards to
/// run again as a Slurm array list and prints no hits), 2 for bad input or conflicting journals.
int runMergeCommand(int argc, const char* const argv[], const CommandContext& context);

}  // namespace quendrix::cli
