/*
 * Draws a search's progress and the notes of slow steps on a stream. ProgressReport works on the
 * caller's thread, and each show() decides from the mode and the clock whether to print.
 * SlowStepNote shares its text and flags under a mutex with a waiting thread that draws the line
 * once the delay has passed. cutIntoTasks() joins such a note to the building of a plan through
 * the callbacks of noteTheCut().
 */
#include "cli/progress_report.h"

#include <string>

#include "cli/command.h"

namespace quendrix::cli {
namespace {

/// A duration as h:mm:ss.
std::string clockText(std::chrono::seconds duration)
{
    const long long total = duration.count();
    // Hours are neither padded nor wrapped into days: 3725 seconds give 1:02:05, and 360000 give
    // 100:00:00.
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

}  // namespace
}  // namespace quendrix::cli

namespace quendrix::cli {

ProgressReport::ProgressReport(std::FILE* stream, Mode mode, std::chrono::steady_clock::duration logInterval)
    : stream_(stream),
      mode_(mode),
      started_(std::chrono::steady_clock::now()),
      logInterval_(logInterval),
      nextLog_(started_ + logInterval)
{
}

void ProgressReport::show(const SearchStanding& standing)
{
    // Zero tasks must stop here, since the percentage below divides by their number.
    if (mode_ == Mode::Off || standing.tasks == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (mode_ == Mode::Log && now < nextLog_) return;

    const double seconds = std::chrono::duration<double>(now - started_).count();
    // Journaled tasks cost this run no time, so they stay out of the pace. With 10 of 100 tasks
    // done at the start and 40 now after 60 seconds, 30 were done here and 60 are left: about
    // 0:02:00 left.
    const std::size_t doneHere = standing.tasksDone - standing.tasksDoneAtStart;
    const std::size_t left = standing.tasks - standing.tasksDone;
    std::string text = "searching: " + std::to_string(standing.tasksDone * 100 / standing.tasks) + "% done, " +
                       std::to_string(standing.lengthsDone) + " of " + std::to_string(standing.lengths) +
                       " lengths reported, " + std::to_string(standing.tasksDone) + " of " +
                       std::to_string(standing.tasks) + " tasks";
    if (seconds > 0) {
        char rate[64];
        std::snprintf(rate, sizeof rate, ", %.3g M choices/s",
                      static_cast<double>(standing.nodesThisRun) / seconds / 1e6);
        text += rate;
    }
    text += ", " + clockText(std::chrono::duration_cast<std::chrono::seconds>(now - started_)) + " elapsed";
    // Tasks differ in size, so the estimate is rough: the time per task so far for those left.
    if (doneHere > 0 && left > 0)
        text += ", about " +
                clockText(std::chrono::seconds(
                    static_cast<long long>(seconds / static_cast<double>(doneHere) * static_cast<double>(left)))) +
                " left";

    if (mode_ == Mode::Terminal) {
        // The text has no newline, so the next call can return to the line's start and erase it; a
        // shorter text leaves no remains of a longer one.
        std::fprintf(stream_, "\r\x1b[K%s", text.c_str());
        shown_ = true;
    } else {
        std::fprintf(stream_, "%s: %s\n", Program, text.c_str());
        // Counted from now, not from the missed time, so a late call is not followed by a burst of
        // lines.
        nextLog_ = now + logInterval_;
    }
    std::fflush(stream_);
}

void ProgressReport::clear()
{
    if (!shown_) return;
    std::fputs("\r\x1b[K", stream_);
    std::fflush(stream_);
    shown_ = false;
}

SlowStepNote::SlowStepNote(std::FILE* stream, bool terminal, std::string text,
                           std::chrono::steady_clock::duration delay)
    : stream_(stream), text_(std::move(text))
{
    if (!terminal) return;
    waiter_ = std::jthread([this, delay] {
        std::unique_lock lock(mutex_);
        // The predicate also catches a done() that came before this wait began. On a timeout the
        // lock is held again, as show() needs.
        if (changed_.wait_for(lock, delay, [this] { return finished_; })) return;
        show();
    });
}

void SlowStepNote::show()
{
    std::fprintf(stream_, "\r\x1b[K%s: %s", Program, text_.c_str());
    std::fflush(stream_);
    shown_ = true;
}

void SlowStepNote::update(std::string text)
{
    const std::lock_guard lock(mutex_);
    if (text == text_) return;
    text_ = std::move(text);
    // Before the delay has passed the text is only stored, and the waiter later draws the latest
    // one.
    if (shown_) show();
}

void SlowStepNote::done()
{
    {
        // The lock must be released before the join, because the waiter needs the mutex to wake up
        // and return.
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
    // Joining before the erase ensures that the waiter cannot draw the line afterwards. A second
    // call, as from the destructor, finds nothing to join.
    if (waiter_.joinable()) waiter_.join();
    const std::lock_guard lock(mutex_);
    if (shown_) {
        std::fputs("\r\x1b[K", stream_);
        std::fflush(stream_);
        shown_ = false;
    }
}

CutWatch noteTheCut(SlowStepNote& note, const SearchRequest& request, std::function<bool()> stop)
{
    CutWatch watch{std::move(stop), {}};
    if (request.upper > request.lower) {
        // The bounds are copied, so the watch does not depend on the request's lifetime.
        watch.lengthBegun = [&note, lower = request.lower, upper = request.upper](int length) {
            note.update("cutting the search into tasks (length " + std::to_string(length) + " of " +
                        std::to_string(lower) + " to " + std::to_string(upper) + ")");
        };
    }
    return watch;
}

int cutIntoTasks(std::optional<SearchPlan>& plan, const SearchRequest& request, const std::optional<Shard>& shard,
                 bool showOnTerminal, const CommandContext& context)
{
    try {
        // Declared inside the try block, so its destructor ends the note before the handler runs.
        SlowStepNote cutting(context.err, showOnTerminal && context.errIsTerminal, "cutting the search into tasks");
        plan.emplace(request, shard, false, noteTheCut(cutting, request, [&] {
                         return context.stopSignal != nullptr && context.stopSignal->load() != 0;
                     }));
    } catch (const SearchStopped&) {
        return context.stopSignal->load();
    }
    return 0;
}

}  // namespace quendrix::cli
