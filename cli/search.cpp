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

TaskRecord recordOf(const TaskResult& result)
{
    TaskRecord record;
    record.id = result.id;
    record.nodes = result.nodes;
    for (const Natural& hit : result.hits) record.hits.push_back(hit.str());
    return record;
}

}  // namespace

int runSearch(const SearchOptions& options, const CommandContext& context)
{
    std::FILE* err = context.err;
    const auto started = std::chrono::steady_clock::now();
    std::string why;
    const std::optional<SearchRequest> request = requestToRun(options, why);
    if (!request) {
        std::fprintf(err, "%s: %s\n", Program, why.c_str());
        return 2;
    }
    std::optional<SearchPlan> cut;
    if (const int signal = cutIntoTasks(cut, *request, options.shard, options.progress, context)) {
        std::fprintf(err, "%s: stopped by %s while the search was cut into tasks, before any was searched\n", Program,
                     signalName(signal).c_str());
        return 128 + signal;
    }
    const SearchPlan& plan = *cut;
    const SearchTasks& tasks = plan.tasks();

    // The tasks of this run: all of them, or those of its shard.
    std::vector<TaskIndex> scope = plan.tasksOf(options.shard);

    // A journal's records are checked before they count: one that is wrong (a false hit, a task of
    // another shard) is dropped from the journal, and its task runs again.
    std::optional<JournalWriter> journal;
    std::vector<std::vector<Natural>> journalHits;  ///< by record, ascending
    std::vector<bool> journalKeep;                  ///< by record: whether it counts
    if (!options.journal.empty()) {
        try {
            journal.emplace(options.journal, plan.fingerprint(), options.shard ? options.shard->text() : "",
                            PruningVersion);
            const JournalContents& existing = journal->existing();
            journalHits.resize(existing.records.size());
            std::vector<bool> keep(existing.records.size(), true);
            std::string firstProblem;
            for (std::size_t i = 0; i < existing.records.size(); ++i) {
                if (const auto why = whyRecordIsWrong(plan, options.shard, existing.records[i], journalHits[i])) {
                    keep[i] = false;
                    if (firstProblem.empty()) firstProblem = "line " + std::to_string(existing.lines[i]) + ": " + *why;
                }
            }
            const auto wrong = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), false));
            if (wrong != 0) {
                journal->keepOnly(keep);
                std::fprintf(err, "%s: %s: %zu damaged line(s) dropped (%s); their tasks run again\n", Program,
                             options.journal.c_str(), wrong + existing.droppedLines, firstProblem.c_str());
            } else if (existing.droppedLines != 0) {
                std::fprintf(err, "%s: %s: %zu damaged line(s) dropped; their tasks run again\n", Program,
                             options.journal.c_str(), existing.droppedLines);
            }
            for (std::size_t i = 0; i < keep.size(); ++i)
                if (!keep[i]) journalHits[i].clear();
            journalKeep = std::move(keep);
        } catch (const JournalError& error) {
            std::fprintf(err, "%s: %s\n", Program, error.what());
            return error.kind() == JournalError::Kind::Write ? 1 : 2;
        }
    }

    // The result file is opened before the search, so that a file in the way costs no time.
    ResultFile file(context.clock);
    std::string fileError;
    const auto failFile = [&](const FileError& error) {
        fileError = "cannot write " + options.output + ": " + std::strerror(error.errorCode());
    };
    if (!options.output.empty()) {
        try {
            file.openAt(options.output, options.force);
        } catch (const FileError& error) {
            if (error.errorCode() == EEXIST)
                std::fprintf(err, "%s: %s exists; give --force to overwrite it\n", Program, options.output.c_str());
            else
                std::fprintf(err, "%s: cannot write %s: %s\n", Program, options.output.c_str(),
                             std::strerror(error.errorCode()));
            return 2;
        }
    }

    LineWriter results(context.out);
    HitWriter hitWriter(options.format, options.request.base);
    LengthCollector collector(plan, scope);
    SearchStanding standing;
    standing.tasks = scope.size();
    standing.lengths = options.request.upper - options.request.lower + 1;
    std::size_t hitCount = 0;
    const auto report = [&](std::vector<LengthHits> settled) {
        for (const LengthHits& length : settled) {
            ++standing.lengthsDone;
            hitCount += length.hits.size();
            if (!options.count) {
                for (const Natural& hit : length.hits)
                    if (const auto line = hitWriter.line(hit, length.length)) results.line(*line);
                if (!length.hits.empty()) results.flush();
            }
            if (file.isOpen()) {
                try {
                    for (const Natural& hit : length.hits) file.writeHit(hit.str());
                } catch (const FileError& error) {
                    failFile(error);
                }
            }
        }
        return results.ok() && fileError.empty();
    };

    // Tasks the journal holds are done; the rest of the scope runs.
    std::vector<bool> done(tasks.size());
    bool goOn = report(collector.settled());
    if (journal) {
        const std::vector<TaskRecord>& records = journal->existing().records;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const TaskRecord& record = records[i];
            if (!journalKeep[i]) continue;
            // A record that counts names a task of this plan (see whyRecordIsWrong()).
            const std::size_t index = *tasks.indexOf(record.id);
            if (done[index]) continue;
            done[index] = true;
            ++standing.tasksDone;
            goOn = report(collector.add(TaskResult{record.id, std::move(journalHits[i]), record.nodes})) && goOn;
        }
    }
    standing.tasksDoneAtStart = standing.tasksDone;
    // The scope's list becomes the list of tasks to run: a complete search of base 36 has more
    // than three million tasks, and a second list of them would take another 12 MB.
    std::vector<TaskIndex> toRun = std::move(scope);
    std::erase_if(toRun, [&](TaskIndex index) { return done[index]; });

    ProgressReport progress(err, ProgressReport::modeFor(options.progress, context.errIsTerminal),
                            context.progressLogInterval);
    std::string journalError;
    std::atomic<bool> stop{false};
    RunOutcome outcome;
    if (goOn) {
        outcome = runTasks(
            plan, toRun, options.threads,
            [&](std::vector<TaskResult>& batch) {
                if (journal) {
                    std::vector<TaskRecord> records;
                    records.reserve(batch.size());
                    for (const TaskResult& result : batch) records.push_back(recordOf(result));
                    try {
                        journal->append(records);
                    } catch (const JournalError& error) {
                        journalError = error.what();
                        return false;
                    }
                }
                bool ok = true;
                for (TaskResult& result : batch) ok = report(collector.add(std::move(result))) && ok;
                return ok;
            },
            [&](const TaskProgress& tasks) {
                if (context.stopSignal != nullptr && context.stopSignal->load() != 0) stop = true;
                standing.tasksDone = standing.tasksDoneAtStart + tasks.tasksDone;
                standing.nodesThisRun = tasks.nodes;
                progress.show(standing);
            },
            &stop);
    }
    progress.clear();

    // A write that failed ends the search with its message.
    const auto writeFailed = [&] {
        if (!results.ok())
            std::fprintf(err, "%s: cannot write the results: %s\n", Program, std::strerror(results.error()));
        else if (!fileError.empty())
            std::fprintf(err, "%s: %s\n", Program, fileError.c_str());
        return !results.ok() || !fileError.empty();
    };
    if (!journalError.empty()) {
        std::fprintf(err,
                     "%s: %s; the journal keeps every task finished before, run the same command again to resume\n",
                     Program, journalError.c_str());
        return 1;
    }
    if (writeFailed()) return 1;
    const int signal = context.stopSignal != nullptr ? context.stopSignal->load() : 0;
    if (outcome.stopped && signal != 0) {
        const std::size_t doneTasks = standing.tasksDone;
        if (journal)
            std::fprintf(err, "%s: stopped by %s; %zu of %zu tasks are in %s: run the same command again to resume\n",
                         Program, signalName(signal).c_str(), doneTasks, standing.tasks, options.journal.c_str());
        else
            std::fprintf(err,
                         "%s: stopped by %s after %zu of %zu tasks; without a journal their results are lost "
                         "(--journal FILE keeps them)\n",
                         Program, signalName(signal).c_str(), doneTasks, standing.tasks);
        return 128 + signal;
    }

    if (options.count) {
        results.line(countLine(options.format, hitCount));
        results.flush();
    }
    if (file.isOpen() && results.ok()) {
        try {
            // The last number the search looked at.
            Natural lastNumber = naturalPower(options.request.base, options.request.upper) - 1;
            if (options.request.last) lastNumber = std::min(lastNumber, *options.request.last);
            file.finish(lastNumber.str());
        } catch (const FileError& error) {
            failFile(error);
        }
    }
    if (writeFailed()) return 1;

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string shardText = options.shard
                                      ? "shard " + options.shard->text() + " (" + std::to_string(standing.tasks) +
                                            " of " + std::to_string(tasks.size()) + " tasks): "
                                      : "";
    std::string tail;
    if (options.shard)
        tail = "; merge the journals of all " + std::to_string(options.shard->count) + " shards for the whole search";
    else if (plan.coversEverything())
        tail = "; the search is complete: no narcissistic number" + inBase(options.request.base) + " has more than " +
               std::to_string(longestLength(options.request.base)) + " digits";
    std::fprintf(err, "%s: %s%zu narcissistic number%s%s %s in %.3f s on %u thread%s%s\n", Program, shardText.c_str(),
                 hitCount, hitCount == 1 ? "" : "s", inBase(options.request.base).c_str(),
                 describeSearch(options.request).c_str(), seconds, options.threads, options.threads == 1 ? "" : "s",
                 tail.c_str());
    return 0;
}

}  // namespace quendrix::cli
