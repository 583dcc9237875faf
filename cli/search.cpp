#include "cli/search.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/journal_check.h"
#include "cli/line_writer.h"
#include "cli/progress_report.h"
#include "engine/anybase/length_collector.h"
#include "engine/anybase/task_runner.h"
#include "storage/journal/journal.h"
#include "storage/resultfile/result_file.h"

namespace quendrix::cli {
std::string inBase(unsigned base) { return base == 10 ? "" : " in base " + std::to_string(base); }

// Words the searched range for the summary: lower 3, upper 19 and a first number of 200 give "with
// 3 to 19 digits, from 200". A last number alone reads ", up to N".
std::string describeSearch(const SearchRequest& request)
{
    std::string text = "with " + std::to_string(request.lower);
    if (request.upper != request.lower) text += " to " + std::to_string(request.upper);
    text += request.upper == 1 ? " digit" : " digits";
    if (request.first) text += ", from " + request.first->str();
    if (request.last) text += request.first ? " to " + request.last->str() : ", up to " + request.last->str();
    return text;
}

std::string signalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

namespace {

/// The split versions this program reads, "4 to 7".
std::string readableSplits()
{
    return std::to_string(OldestTaskSplitVersion) + " to " + std::to_string(TaskSplitVersion);
}

/// The request to run: the one asked for, with the split version of its journal where that journal
/// names the same numbers, which it resumes as it was begun. Nothing, with the reason in `why`,
/// where the journal's version is not the one --split asks for or is none this program reads.
std::optional<SearchRequest> requestToRun(const SearchOptions& options, std::string& why)
{
    SearchRequest request = options.request;
    std::error_code error;
    if (options.journal.empty() || !std::filesystem::is_regular_file(options.journal, error)) return request;
    std::optional<SearchRequest> begun;
    try {
        begun = searchOfFingerprint(readJournal(options.journal).fingerprint);
    } catch (const JournalError&) {
        // Opening it for the search says what is wrong with it.
    }
    if (!begun || !sameNumbers(*begun, request)) return request;
    const std::string version = "split version " + std::to_string(begun->split);
    if (!isReadableSplit(begun->split)) {
        why = options.journal + " was begun with " + version + ", which this program does not read (it reads " +
              readableSplits() + "): resume it with the program that began it";
        return std::nullopt;
    }
    if (options.splitGiven && begun->split != request.split) {
        why = options.journal + " was begun with " + version + ", not the " + std::to_string(request.split) +
              " that --split asks for: resume it without --split, or give --split " + std::to_string(request.split) +
              " a new journal";
        return std::nullopt;
    }
    request.split = begun->split;
    return request;
}

// Copies the result instead of consuming it, since the same result still has to go to the
// collector.
TaskRecord recordOf(const TaskResult& result)
{
    TaskRecord record;
    record.id = result.id;
    record.nodes = result.nodes;
    for (const Natural& hit : result.hits) record.hits.push_back(hit.str());
    return record;
}

}  // namespace

namespace {

/// One run of a search, step by step: open its journal and result file, take the journal's tasks,
/// run the others, write the summary. Hits go out as each length is settled.
class SearchRun {
public:
    SearchRun(const SearchOptions& options, const CommandContext& context, const SearchPlan& plan)
        : options_(options),
          context_(context),
          err_(context.err),
          plan_(plan),
          scope_(plan.tasksOf(options.shard)),
          file_(context.clock),
          results_(context.out),
          hitWriter_(options.format, options.request.base),
          collector_(plan, scope_)
    {
        standing_.tasks = scope_.size();
        standing_.lengths = options.request.upper - options.request.lower + 1;
    }

    /// Opens the journal, if any, and checks its records: one that is wrong (a false hit, a task of
    /// another shard) is dropped from the journal, and its task runs again. Returns the exit status
    /// of a journal that cannot be used, else nothing.
    std::optional<int> openJournal()
    {
        if (options_.journal.empty()) return std::nullopt;
        try {
            journal_.emplace(options_.journal, plan_.fingerprint(), options_.shard ? options_.shard->text() : "",
                             PruningVersion);
            const JournalContents& existing = journal_->existing();
            journalHits_.resize(existing.records.size());
            std::vector<bool> keep(existing.records.size(), true);
            std::string firstProblem;
            for (std::size_t i = 0; i < existing.records.size(); ++i) {
                if (const auto why = whyRecordIsWrong(plan_, options_.shard, existing.records[i], journalHits_[i])) {
                    keep[i] = false;
                    if (firstProblem.empty()) firstProblem = "line " + std::to_string(existing.lines[i]) + ": " + *why;
                }
            }
            const auto wrong = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), false));
            if (wrong != 0) {
                journal_->keepOnly(keep);
                std::fprintf(err_, "%s: %s: %zu damaged line(s) dropped (%s); their tasks run again\n", Program,
                             options_.journal.c_str(), wrong + existing.droppedLines, firstProblem.c_str());
            } else if (existing.droppedLines != 0) {
                std::fprintf(err_, "%s: %s: %zu damaged line(s) dropped; their tasks run again\n", Program,
                             options_.journal.c_str(), existing.droppedLines);
            }
            for (std::size_t i = 0; i < keep.size(); ++i)
                if (!keep[i]) journalHits_[i].clear();
            journalKeep_ = std::move(keep);
        } catch (const JournalError& error) {
            std::fprintf(err_, "%s: %s\n", Program, error.what());
            return error.kind() == JournalError::Kind::Write ? 1 : 2;
        }
        return std::nullopt;
    }

    /// Opens the result file before the search, so that a file in the way costs no time. Returns
    /// the exit status where it cannot be written, else nothing.
    std::optional<int> openResultFile()
    {
        if (options_.output.empty()) return std::nullopt;
        try {
            file_.openAt(options_.output, options_.force);
        } catch (const FileError& error) {
            if (error.errorCode() == EEXIST)
                std::fprintf(err_, "%s: %s exists; give --force to overwrite it\n", Program, options_.output.c_str());
            else
                std::fprintf(err_, "%s: cannot write %s: %s\n", Program, options_.output.c_str(),
                             std::strerror(error.errorCode()));
            return 2;
        }
        return std::nullopt;
    }

    /// Takes the tasks the journal holds as done, and settles what they settle. Returns the tasks left
    /// to run, or nothing when writing the hits failed.
    std::optional<std::vector<TaskIndex>> takeJournal()
    {
        std::vector<bool> done(plan_.tasks().size());
        bool goOn = report(collector_.settled());
        if (journal_) {
            const std::vector<TaskRecord>& records = journal_->existing().records;
            for (std::size_t i = 0; i < records.size(); ++i) {
                const TaskRecord& record = records[i];
                if (!journalKeep_[i]) continue;
                // A record that counts names a task of this plan (see whyRecordIsWrong()).
                const std::size_t index = *plan_.tasks().indexOf(record.id);
                if (done[index]) continue;
                done[index] = true;
                ++standing_.tasksDone;
                goOn = report(collector_.add(TaskResult{record.id, std::move(journalHits_[i]), record.nodes})) && goOn;
            }
        }
        standing_.tasksDoneAtStart = standing_.tasksDone;
        if (!goOn) return std::nullopt;
        // The scope's list becomes the list of tasks to run: a complete search of base 36 has more
        // than three million tasks, and a second list of them would take another 12 MB.
        std::vector<TaskIndex> toRun = std::move(scope_);
        std::erase_if(toRun, [&](TaskIndex index) { return done[index]; });
        return toRun;
    }

    /// Runs the tasks, each finished one into the journal before its hits count.
    RunOutcome runTasksLeft(const std::vector<TaskIndex>& toRun)
    {
        ProgressReport progress(err_, ProgressReport::modeFor(options_.progress, context_.errIsTerminal),
                                context_.progressLogInterval);
        std::atomic<bool> stop{false};
        const RunOutcome outcome = runTasks(
            plan_, toRun, options_.threads,
            [&](std::vector<TaskResult>& batch) {
                if (journal_) {
                    std::vector<TaskRecord> records;
                    records.reserve(batch.size());
                    for (const TaskResult& result : batch) records.push_back(recordOf(result));
                    try {
                        journal_->append(records);
                    } catch (const JournalError& error) {
                        journalError_ = error.what();
                        return false;
                    }
                }
                bool ok = true;
                for (TaskResult& result : batch) ok = report(collector_.add(std::move(result))) && ok;
                return ok;
            },
            [&](const TaskProgress& tasks) {
                if (context_.stopSignal != nullptr && context_.stopSignal->load() != 0) stop = true;
                standing_.tasksDone = standing_.tasksDoneAtStart + tasks.tasksDone;
                standing_.nodesThisRun = tasks.nodes;
                progress.show(standing_);
            },
            &stop);
        progress.clear();
        return outcome;
    }

    /// What the run ends with: a failed write or journal, a stop by a signal, or the count, the
    /// result file's end and the summary. Returns the exit status.
    int finish(const RunOutcome& outcome, std::chrono::steady_clock::time_point started)
    {
        if (!journalError_.empty()) {
            std::fprintf(err_,
                         "%s: %s; the journal keeps every task finished before, run the same command again to "
                         "resume\n",
                         Program, journalError_.c_str());
            return 1;
        }
        if (writeFailed()) return 1;
        const int signal = context_.stopSignal != nullptr ? context_.stopSignal->load() : 0;
        if (outcome.stopped && signal != 0) return stoppedBy(signal);
        if (options_.count) {
            results_.line(countLine(options_.format, hitCount_));
            results_.flush();
        }
        if (file_.isOpen() && results_.ok()) {
            try {
                // The last number the search looked at.
                Natural lastNumber = naturalPower(options_.request.base, options_.request.upper) - 1;
                if (options_.request.last) lastNumber = std::min(lastNumber, *options_.request.last);
                file_.finish(lastNumber.str());
            } catch (const FileError& error) {
                failFile(error);
            }
        }
        if (writeFailed()) return 1;
        writeSummary(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        return 0;
    }

private:
    /// Writes the hits of the lengths settled; false once a write failed.
    bool report(const std::vector<LengthHits>& settled)
    {
        for (const LengthHits& length : settled) {
            ++standing_.lengthsDone;
            hitCount_ += length.hits.size();
            if (!options_.count) {
                for (const Natural& hit : length.hits)
                    if (const auto line = hitWriter_.line(hit, length.length)) results_.line(*line);
                if (!length.hits.empty()) results_.flush();
            }
            if (file_.isOpen()) {
                try {
                    for (const Natural& hit : length.hits) file_.writeHit(hit.str());
                } catch (const FileError& error) {
                    failFile(error);
                }
            }
        }
        return results_.ok() && fileError_.empty();
    }

    void failFile(const FileError& error)
    {
        fileError_ = "cannot write " + options_.output + ": " + std::strerror(error.errorCode());
    }

    /// Says that a write failed, if one did.
    bool writeFailed() const
    {
        if (!results_.ok())
            std::fprintf(err_, "%s: cannot write the results: %s\n", Program, std::strerror(results_.error()));
        else if (!fileError_.empty())
            std::fprintf(err_, "%s: %s\n", Program, fileError_.c_str());
        return !results_.ok() || !fileError_.empty();
    }

    int stoppedBy(int signal) const
    {
        if (journal_)
            std::fprintf(err_, "%s: stopped by %s; %zu of %zu tasks are in %s: run the same command again to resume\n",
                         Program, signalName(signal).c_str(), standing_.tasksDone, standing_.tasks,
                         options_.journal.c_str());
        else
            std::fprintf(err_,
                         "%s: stopped by %s after %zu of %zu tasks; without a journal their results are lost "
                         "(--journal FILE keeps them)\n",
                         Program, signalName(signal).c_str(), standing_.tasksDone, standing_.tasks);
        return 128 + signal;
    }

    void writeSummary(double seconds) const
    {
        const SearchRequest& request = options_.request;
        const std::string shardText = options_.shard
                                          ? "shard " + options_.shard->text() + " (" + std::to_string(standing_.tasks) +
                                                " of " + std::to_string(plan_.tasks().size()) + " tasks): "
                                          : "";
        std::string tail;
        if (options_.shard)
            tail = "; merge the journals of all " + std::to_string(options_.shard->count) +
                   " shards for the whole search";
        else if (plan_.coversEverything())
            tail = "; the search is complete: no narcissistic number" + inBase(request.base) + " has more than " +
                   std::to_string(longestLength(request.base)) + " digits";
        std::fprintf(err_, "%s: %s%zu narcissistic number%s%s %s in %.3f s on %u thread%s%s\n", Program,
                     shardText.c_str(), hitCount_, hitCount_ == 1 ? "" : "s", inBase(request.base).c_str(),
                     describeSearch(request).c_str(), seconds, options_.threads, options_.threads == 1 ? "" : "s",
                     tail.c_str());
    }

    const SearchOptions& options_;
    const CommandContext& context_;
    std::FILE* err_;
    const SearchPlan& plan_;
    std::vector<TaskIndex> scope_;  ///< the tasks of this run: all of them, or those of its shard
    std::optional<JournalWriter> journal_;
    std::vector<std::vector<Natural>> journalHits_;  ///< by record, ascending
    std::vector<bool> journalKeep_;                  ///< by record: whether it counts
    std::string journalError_;
    ResultFile file_;
    std::string fileError_;
    LineWriter results_;
    HitWriter hitWriter_;
    LengthCollector collector_;
    SearchStanding standing_;
    std::size_t hitCount_ = 0;
};

}  // namespace

int runSearch(const SearchOptions& options, const CommandContext& context)
{
    const auto started = std::chrono::steady_clock::now();
    std::string why;
    const std::optional<SearchRequest> request = requestToRun(options, why);
    if (!request) {
        std::fprintf(context.err, "%s: %s\n", Program, why.c_str());
        return 2;
    }
    std::optional<SearchPlan> plan;
    if (const int signal = cutIntoTasks(plan, *request, options.shard, options.progress, context)) {
        std::fprintf(context.err, "%s: stopped by %s while the search was cut into tasks, before any was searched\n",
                     Program, signalName(signal).c_str());
        return 128 + signal;
    }
    SearchRun run(options, context, *plan);
    if (const auto status = run.openJournal()) return *status;
    if (const auto status = run.openResultFile()) return *status;
    const std::optional<std::vector<TaskIndex>> toRun = run.takeJournal();
    return run.finish(toRun ? run.runTasksLeft(*toRun) : RunOutcome{}, started);
}

}  // namespace quendrix::cli
