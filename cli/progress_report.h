#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace quendrix::cli {

/// Where a search stands, for the progress report.
struct SearchStanding {
    std::size_t tasksDone = 0;  ///< including those a journal held at the start
    std::size_t tasks = 0;
    std::size_t tasksDoneAtStart = 0;
    int lengthsDone = 0;
    int lengths = 0;
    std::uint64_t nodesThisRun = 0;  ///< digit choices examined since the start
};

/// Progress on standard error: on a terminal one line drawn over itself every tenth of a
/// second; elsewhere, as in a batch job's log, a whole line once a minute.
class ProgressReport {
public:
    enum class Mode { Off, Terminal, Log };

    ProgressReport(std::FILE* stream, Mode mode,
                   std::chrono::steady_clock::duration logInterval = std::chrono::minutes(1));
    ~ProgressReport() { clear(); }
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    void show(const SearchStanding& standing);
    /// Removes the terminal line, so that what follows starts on a clean line.
    void clear();

private:
    std::FILE* stream_;
    Mode mode_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::duration logInterval_;
    std::chrono::steady_clock::time_point nextLog_;
    bool shown_ = false;
};

}  // namespace quendrix::cli
