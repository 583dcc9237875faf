#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>

#include "storage/resultfile/time_stamp.h"

namespace quendrix::cli {

inline constexpr const char* Program = "quendrix-search";

/// Where the command writes and what it knows of its surroundings.
struct CommandContext {
    std::FILE* out = stdout;             ///< results
    std::FILE* err = stderr;             ///< summary, progress and messages
    bool errIsTerminal = false;          ///< turns progress on unless the arguments say otherwise
    LocalClock clock = systemLocalTime;  ///< the time stamps of the result file
    /// The number of a signal that asks the search to stop (SIGINT, SIGTERM), 0 while none has.
    const std::atomic<int>* stopSignal = nullptr;
    /// How often progress goes to standard error when it is not a terminal.
    std::chrono::steady_clock::duration progressLogInterval = std::chrono::minutes(1);
};

/// Runs quendrix-search with its command-line arguments: a search, or `merge`. Returns the exit
/// status: 0 when the search ran (or the merge found every task), 1 when writing its results
/// failed (or the merge found tasks missing), 2 for bad input, 128 + the signal's number when a
/// signal stopped it.
int runCommand(int argc, const char* const argv[], const CommandContext& context);

}  // namespace quendrix::cli
