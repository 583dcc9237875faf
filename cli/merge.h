#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/hit_format.h"

namespace quendrix::cli {

/// How many of the tasks found `--recheck` runs again: a number of them, a share, or all.
struct RecheckCount {
    std::optional<std::uint64_t> tasks;
    std::optional<double> fraction;  ///< above 0, at most 1

    /// "K" (from 1), "P%" (above 0, at most 100, with decimals), or "all"; nothing for anything else.
    static std::optional<RecheckCount> parse(std::string_view text);
};

/// `quendrix-search merge` as the command line asks for it.
struct MergeOptions {
    std::vector<std::string> journals;
    HitFormat format = HitFormat::Decimal;
    bool count = false;
    std::optional<RecheckCount> recheck;  ///< tasks to run again, if any
    std::optional<std::uint64_t> seed;    ///< draws them; a fresh one, printed, when none is given
    unsigned threads = 1;
    bool progress = false;  ///< progress of the recheck on standard error
};

/// Checks that the journals belong to one search and together hold every one of its tasks
/// exactly once, every record checked (see whyRecordIsWrong()), optionally runs tasks drawn at
/// random again and compares their results, then prints the hits in ascending order. Returns 0
/// when the search is complete, 1 when tasks are missing (it then names the shards to run again as
/// a Slurm array list and prints no hits), 2 for bad input, a journal that holds a false record,
/// conflicting journals or a recheck that disagrees, 128 + the signal's number when a signal
/// stopped the recheck.
int runMerge(const MergeOptions& options, const CommandContext& context);

}  // namespace quendrix::cli
