#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/command.h"
#include "engine/anybase/search_plan.h"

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
    /// The mode of progress that is `wanted` (or none) on standard error, which may be a terminal.
    static Mode modeFor(bool wanted, bool terminal)
    {
        return !wanted ? Mode::Off : terminal ? Mode::Terminal : Mode::Log;
    }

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

/// A line on a terminal while a step that may take long runs (cutting the largest searches into
/// tasks takes minutes), shown once the step has taken `delay` and cleared when it is done; nothing
/// elsewhere, where lines stay.
class SlowStepNote {
public:
    SlowStepNote(std::FILE* stream, bool terminal, std::string text,
                 std::chrono::steady_clock::duration delay = std::chrono::seconds(1));
    ~SlowStepNote() { done(); }
    SlowStepNote(const SlowStepNote&) = delete;
    SlowStepNote& operator=(const SlowStepNote&) = delete;

    /// Says where the step is now: the line shows the new text, at once if it is shown already.
    void update(std::string text);
    /// Ends the step: clears the line if it was shown.
    void done();
    /// Whether the line is on the terminal now.
    bool shown() const
    {
        const std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    /// Draws the line; the mutex is held.
    void show();

    std::FILE* stream_;
    std::string text_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool shown_ = false;
    std::jthread waiter_;
};

/// The watch of a plan's cut for `request` that `note` follows, "cutting the search into tasks
/// (length 95 of 1 to 156)", and that `stop` stops. The note must outlive the cut.
CutWatch noteTheCut(SlowStepNote& note, const SearchRequest& request, std::function<bool()> stop);

/// Builds `plan` for the request (the shard's own tasks where a shard is given). Cutting the largest
/// searches takes minutes: with `showOnTerminal`, a terminal shows the note of the cut, and the
/// context's stop signal stops it. Returns 0 once the plan is built, or the signal that stopped it.
int cutIntoTasks(std::optional<SearchPlan>& plan, const SearchRequest& request, const std::optional<Shard>& shard,
                 bool showOnTerminal, const CommandContext& context);

}  // namespace quendrix::cli
