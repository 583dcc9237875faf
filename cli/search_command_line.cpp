/*
 * Turns the command line into a checked set of options and runs the search they describe.
 * runSearchCommand() hands a leading "merge" to the merge command; otherwise it reads values as
 * text, and the parse functions convert them, throwing UsageError with the wording the user sees.
 * Base, digit counts and bounds are parsed in that order, because each limit depends on the one
 * before. runSearch() then replays the journal, runs the remaining tasks and reports lengths as
 * they settle, sharing its standing and error state with the callbacks it gives to runTasks().
 */
#include "cli/search_command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_support.h"
#include "cli/hit_format.h"
#include "cli/merge_command.h"
#include "cli/progress_report.h"
#include "engine/parallel_search.h"
#include "journal/journal.h"
#include "resultfile/result_file.h"

namespace quendrix::cli {
namespace {

// One part of a search cut into count parts. parseShard() ensures index < count, so count is never
// 0 where it is used as a divisor. text() gives "3/8", the form stored in the journal, from which
// the merge reads the 8.
struct Shard {
    std::uint64_t index = 0;
    std::uint64_t count = 1;
    std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

// What runSearch() works from. Some members are bound directly to command-line options, while
// request, threads, format and shard are filled in after parsing, once their text has been
// checked.
struct Options {
    SearchRequest request;
    unsigned threads = 1;
    HitFormat format = HitFormat::Decimal;
    bool count = false;
    bool progress = false;
    std::string output;  ///< the result file, if any
    bool force = false;
    std::string journal;  ///< the journal, if any
    std::optional<Shard> shard;
};

// Used ahead of the conversions to refuse what a number parser might let through: an empty string,
// a sign or a space. "+5", "-5" and " 5" all fail.
bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string inBase(unsigned base) { return base == 10 ? "" : " in base " + std::to_string(base); }

// The length limit is on characters, not on the value, so "08" is read as 8 while "013" is
// refused.
unsigned parseBase(const std::string& text)
{
    const std::optional<unsigned> value = allDigits(text) && text.size() <= 2 ? parseDecimal<unsigned>(text)
                                                                              : std::nullopt;
    if (!value || *value < MinBase || *value > MaxBase)
        throw UsageError("--base must be a base from 2 to 36, not '" + text + "'");
    return *value;
}

// Needs the base already parsed, because the greatest digit count allowed is longestLength(base).
// The name goes into the message, so one function serves LOWER and UPPER. Zeros in front are
// accepted within four characters: "0039" is 39.
int parseLength(const std::string& text, const char* name, unsigned base)
{
    const int longest = longestLength(base);
    const std::optional<unsigned> value = allDigits(text) && text.size() <= 4 ? parseDecimal<unsigned>(text)
                                                                              : std::nullopt;
    if (!value || *value < 1 || *value > static_cast<unsigned>(longest))
        throw UsageError(std::string(name) + " must be a digit count from 1 to " + std::to_string(longest) +
                         inBase(base) + ", not '" + text + "'");
    return static_cast<int>(*value);
}

// Starts at 1, so zero counts as one digit. For 255 in base 16 the first division leaves 15, which
// adds a digit, and the next leaves 0, so the result is 2.
int digitCount(const Natural& value, unsigned base)
{
    int digits = 1;
    for (Natural rest = value / base; rest != 0; rest /= base) ++digits;
    return digits;
}

// Reads the bound in decimal but measures its length in the search's base: 300 is 12C in base 16,
// three digits, and is refused when UPPER is 2. So request.base and request.upper must be set
// before the call.
Natural parseBound(const std::string& text, const char* name, const SearchRequest& request)
{
    if (!allDigits(text))
        throw UsageError(std::string(name) + " must be a whole number written with digits, not '" + text + "'");
    // Cuts zeros in front before the conversion: "007" becomes "7". Text made of zeros alone has
    // no other digit to start from and becomes "0".
    const Natural value(text.find_first_not_of('0') == std::string::npos ? "0"
                                                                         : text.substr(text.find_first_not_of('0')));
    const int digits = digitCount(value, request.base);
    if (digits > request.upper)
        throw UsageError(std::string(name) + " " + value.str() + " has " + std::to_string(digits) + " digits" +
                         inBase(request.base) + ", more than UPPER (" + std::to_string(request.upper) + ")");
    return value;
}

// The four-character limit keeps the conversion small; the range check then refuses 0 and anything
// from 1025 to 9999.
unsigned parseThreads(const std::string& text)
{
    const std::optional<unsigned> value = allDigits(text) && text.size() <= 4 ? parseDecimal<unsigned>(text)
                                                                              : std::nullopt;
    if (!value || *value < 1 || *value > 1024)
        throw UsageError("--threads must be a number of threads from 1 to 1024, not '" + text + "'");
    return *value;
}

Shard parseShard(const std::string& text)
{
    // Without a slash both parts stay empty and fail allDigits(), so that case needs no message of
    // its own. In "1/2/3" the count would be "2/3", which fails as well.
    const std::size_t slash = text.find('/');
    const std::string index = slash == std::string::npos ? "" : text.substr(0, slash);
    const std::string count = slash == std::string::npos ? "" : text.substr(slash + 1);
    const auto i = allDigits(index) && index.size() <= 6 ? parseDecimal<std::uint64_t>(index) : std::nullopt;
    const auto n = allDigits(count) && count.size() <= 6 ? parseDecimal<std::uint64_t>(count) : std::nullopt;
    // "0/1" is the smallest valid shard and "8/8" is refused, since indexes run from 0 to N - 1.
    // Six characters a part keep N below one million.
    if (!i || !n || *n < 1 || *i >= *n) throw UsageError("--shard must be I/N with 0 <= I < N, not '" + text + "'");
    return {*i, *n};
}

// Lower and upper both 1 give "with 1 digit"; equal lengths are named once. With both bounds set
// the text ends ", from A to B".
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

/// The hits a journal holds, or nothing when one is not a decimal number.
std::optional<std::vector<Natural>> hitsOf(const TaskRecord& record)
{
    std::vector<Natural> hits;
    // One unreadable hit discards the whole record, because a task with part of its hits would
    // look finished. The caller then leaves the task to be run again.
    for (const std::string& hit : record.hits) {
        if (!allDigits(hit)) return std::nullopt;
        hits.emplace_back(hit);
    }
    // Puts the numbers in ascending order whatever order the journal had them in.
    std::sort(hits.begin(), hits.end());
    return hits;
}

// Turns a result into what the journal stores, with the hits as text that hitsOf() can read back
// on a later run.
TaskRecord recordOf(const TaskResult& result)
{
    TaskRecord record;
    record.id = result.id;
    record.nodes = result.nodes;
    for (const Natural& hit : result.hits) record.hits.push_back(hit.str());
    return record;
}

// Runs the search and returns the exit status: 0 when it finished, 1 when something could not be
// written, 2 when the journal or result file can't be used, 128 plus the signal's number when
// stopped. It expects checked options, as it divides by the shard's count.
int runSearch(const Options& options, const CommandContext& context)
{
    std::FILE* err = context.err;
    const auto started = std::chrono::steady_clock::now();
    const SearchPlan plan(options.request);
    const SearchTasks& tasks = plan.tasks();

    // The tasks of this run: all of them, or every count-th from index on, so that the costly
    // tasks of the long lengths spread over the shards.
    std::vector<TaskIndex> scope;
    // Rounded up so that the largest shard fits: 10 tasks in 3 shards reserve 4 places, and shard
    // 0 gets tasks 0, 3, 6 and 9.
    scope.reserve(options.shard ? tasks.size() / options.shard->count + 1 : tasks.size());
    // The merge names missing shards by the same id % count, so a change to this rule has to be
    // made there too.
    for (std::size_t i = 0; i < tasks.size(); ++i)
        if (!options.shard || i % options.shard->count == options.shard->index)
            scope.push_back(static_cast<TaskIndex>(i));

    std::optional<JournalWriter> journal;
    if (!options.journal.empty()) {
        try {
            // The fingerprint and the shard's text tie the journal to this search and this part of
            // it.
            journal.emplace(options.journal, plan.fingerprint(), options.shard ? options.shard->text() : "");
        } catch (const JournalError& error) {
            std::fprintf(err, "%s: %s\n", Program, error.what());
            // Status 1 is kept for failed writes; a journal that can't be used for another reason
            // counts as bad input.
            return error.kind() == JournalError::Kind::Write ? 1 : 2;
        }
        if (journal->existing().droppedLines != 0)
            std::fprintf(err, "%s: %s: %zu damaged line(s) dropped; their tasks run again\n", Program,
                         options.journal.c_str(), journal->existing().droppedLines);
    }

    // The result file is opened before the search, so that a file in the way costs no time.
    ResultFile file(context.clock);
    std::string fileError;
    // Stores the message for later, since printing from inside a callback would run into the
    // progress line.
    const auto failFile = [&](const FileError& error) {
        fileError = "cannot write " + options.output + ": " + std::strerror(error.errorCode());
    };
    if (!options.output.empty()) {
        try {
            file.openAt(options.output, options.force);
        } catch (const FileError& error) {
            // A file already there gets its own message, because --force is the answer to that
            // case and not to others.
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
    // Must see the full scope, including tasks the journal holds, as their results are added to it
    // too. It therefore comes before scope is moved from.
    LengthCollector collector(plan, scope);
    SearchStanding standing;
    standing.tasks = scope.size();
    standing.lengths = options.request.upper - options.request.lower + 1;
    std::size_t hitCount = 0;
    // Receives lengths whose hits are final, counts them, and writes them to standard output
    // unless just the count was asked for. The result file gets the hits in both cases.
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
                    // A failure does not leave the loop: standard output still gets the remaining
                    // settled lengths, and the false returned at the end stops the search.
                    failFile(error);
                }
            }
        }
        return results.ok() && fileError.empty();
    };

    // Tasks the journal holds are done; the rest of the scope runs.
    std::vector<bool> done(tasks.size());
    // Reports lengths that are settled before any result has come in.
    bool goOn = report(collector.settled());
    if (journal) {
        for (const TaskRecord& record : journal->existing().records) {
            const auto hits = hitsOf(record);
            // The range test has to stand before done[record.id], which would otherwise be read
            // past its end. Repeated tasks and records with an unreadable hit are passed over as
            // well.
            if (record.id >= tasks.size() || done[record.id] || !hits) continue;
            // The collector was built for this shard's tasks, so records of other shards must not
            // reach it.
            if (options.shard && record.id % options.shard->count != options.shard->index) continue;
            done[record.id] = true;
            ++standing.tasksDone;
            // Calling report() before testing goOn makes sure that each accepted record is
            // collected, even after a failed write.
            goOn = report(collector.add(TaskResult{record.id, *hits, record.nodes})) && goOn;
        }
    }
    // The progress callback adds the tasks of this run to this number, so it must be taken after
    // the replay and before runTasks().
    standing.tasksDoneAtStart = standing.tasksDone;
    // The scope's list becomes the list of tasks to run: a complete search of base 36 has more
    // than three million tasks, and a second list of them would take another 12 MB.
    std::vector<TaskIndex> toRun = std::move(scope);
    // Removes finished tasks in place and keeps the order of the rest. standing.tasks was set
    // earlier and still counts the whole scope.
    std::erase_if(toRun, [&](TaskIndex index) { return done[index]; });

    ProgressReport progress(err,
                            options.progress
                                ? (context.errIsTerminal ? ProgressReport::Mode::Terminal : ProgressReport::Mode::Log)
                                : ProgressReport::Mode::Off,
                            context.progressLogInterval);
    std::string journalError;
    std::atomic<bool> stop{false};
    RunOutcome outcome;
    // After a failed write during the replay no task is started; the checks below print the
    // reason.
    if (goOn) {
        outcome = runTasks(
            plan, toRun, options.threads,
            [&](std::vector<TaskResult>& batch) {
                // The batch goes to the journal before its hits are shown, so output from this run
                // does not get ahead of what a resumed run will find. If the append fails, the
                // batch is not reported at all.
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
                // The results are moved away here, which is why the journal records are built
                // first. report() again comes before && so that no result of the batch is skipped.
                for (TaskResult& result : batch) ok = report(collector.add(std::move(result))) && ok;
                return ok;
            },
            [&](const TaskProgress& tasks) {
                // This callback is where a signal takes effect: it sets stop, which runTasks() was
                // given by address. The parameter named tasks hides the plan's tasks and holds the
                // figures of this run.
                if (context.stopSignal != nullptr && context.stopSignal->load() != 0) stop = true;
                standing.tasksDone = standing.tasksDoneAtStart + tasks.tasksDone;
                standing.nodesThisRun = tasks.nodes;
                progress.show(standing);
            },
            &stop);
    }
    // Wipes the terminal line, so that the messages below do not start in the middle of it.
    progress.clear();

    // A write that failed ends the search with its message.
    const auto writeFailed = [&] {
        // Prints at most one message, with standard output ahead of the result file, and tells the
        // caller whether to give up.
        if (!results.ok())
            std::fprintf(err, "%s: cannot write the results: %s\n", Program, std::strerror(results.error()));
        else if (!fileError.empty())
            std::fprintf(err, "%s: %s\n", Program, fileError.c_str());
        return !results.ok() || !fileError.empty();
    };
    // A failed append is reported before anything else, together with the way to resume.
    if (!journalError.empty()) {
        std::fprintf(err,
                     "%s: %s; the journal keeps every task finished before, run the same command again to resume\n",
                     Program, journalError.c_str());
        return 1;
    }
    if (writeFailed()) return 1;
    const int signal = context.stopSignal != nullptr ? context.stopSignal->load() : 0;
    // A signal counts only if the run was really cut short. Without a journal the message says
    // that the work is lost, as nothing else can restore it.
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
        // The shell's convention for signals: 130 for SIGINT (2), 143 for SIGTERM (15).
        return 128 + signal;
    }

    if (options.count) {
        // For 89 hits the json form is {"count":89}; the other formats print the bare number.
        results.line(options.format == HitFormat::Json ? R"({"count":)" + std::to_string(hitCount) + "}"
                                                       : std::to_string(hitCount));
        results.flush();
    }
    // Failed and stopped runs have returned by now, so the closing entry is written only for a
    // finished search.
    if (file.isOpen() && results.ok()) {
        try {
            // The last number the search looked at.
            Natural lastNumber = naturalPower(options.request.base, options.request.upper) - 1;
            // Base 16 with UPPER 2 gives 255. A --last below that takes its place; one equal to it
            // or above can't raise it.
            if (options.request.last) lastNumber = std::min(lastNumber, *options.request.last);
            file.finish(lastNumber.str());
        } catch (const FileError& error) {
            failFile(error);
        }
    }
    // The second check catches errors from the count line and from finish(), which came after the
    // first.
    if (writeFailed()) return 1;

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string shardText = options.shard
                                      ? "shard " + options.shard->text() + " (" + std::to_string(standing.tasks) +
                                            " of " + std::to_string(tasks.size()) + " tasks): "
                                      : "";
    std::string tail;
    // A shard gets the hint to merge even if its plan covers everything, because the claim of
    // completeness holds only for all shards together.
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

}  // namespace

int runSearchCommand(int argc, const char* const argv[], const CommandContext& context)
{
    // Has to be decided before the options are parsed, or "merge" would be taken for LOWER. Moving
    // argv by one makes "merge" the new argv[0].
    if (argc >= 2 && std::string(argv[1]) == "merge") return runMergeCommand(argc - 1, argv + 1, context);

    CLI::App app(
        "Finds the narcissistic numbers with LOWER to UPPER digits in a base: the numbers equal to the sum of "
        "their digits, each raised to the number of digits (153 = 1^3 + 5^3 + 3^3). Without digit counts it "
        "searches every length that can hold one: the complete search ('quendrix-search' finds all 89 in base "
        "ten, 'quendrix-search --base 13' all of base 13).",
        Program);
    app.set_version_flag("--version", std::string(Program) + " " + QUENDRIX_VERSION);
    app.footer(
        "Hits go to standard output in ascending order, one a line, each as soon as every shorter number "
        "is settled; a summary goes to standard error. Exit status: 0 when the search ran, 1 when its "
        "results could not be written, 2 for bad input, 130 or 143 when SIGINT or SIGTERM stopped it.\n\n"
        "'quendrix-search merge JOURNAL...' checks that the journals of a search's shards hold every task "
        "and prints the hits ('quendrix-search merge --help').\n\nExamples:\n"
        "  quendrix-search                  every narcissistic number in base ten\n"
        "  quendrix-search 39 --json        the two with 39 digits, as JSON lines\n"
        "  quendrix-search 3 19 --count     how many the window's range holds\n"
        "  quendrix-search --base 13 --format bfile\n"
        "                                   all of base 13 as a b-file\n"
        "  quendrix-search --base 15 --journal b15.journal\n"
        "                                   a long search that a crash or Ctrl+C does not lose\n"
        "  quendrix-search --base 16 --shard 3/8 --journal shard-3.journal\n"
        "                                   one of eight shards of a search, as a cluster job runs it");

    // Values are taken as text so that the parse functions above decide what is valid and how an
    // error is worded.
    std::string baseText = "10";
    std::string lowerText;
    std::string upperText;
    std::string firstText;
    std::string lastText;
    std::string threadsText;
    std::string formatText = "decimal";
    std::string shardText;
    bool json = false;
    Options options;
    // Progress is on by default at a terminal and off elsewhere; the two flags below can change
    // that.
    options.progress = context.errIsTerminal;
    // The option pointers are kept for their count(), which tells a value that was given from a
    // default. UPPER needs this, as its default depends on whether LOWER was given.
    const CLI::Option* baseOption =
        app.add_option("--base", baseText, "the base, 2 to 36 (default: 10)")->type_name("B");
    const CLI::Option* lowerOption =
        app.add_option("LOWER", lowerText, "the shortest digit count (default: 1)")->type_name("");
    const CLI::Option* upperOption =
        app.add_option("UPPER", upperText, "the longest digit count (default: LOWER, or the longest that can hold one)")
            ->type_name("");
    const CLI::Option* firstOption =
        app.add_option("--first", firstText, "only numbers from N on (decimal)")->type_name("N");
    const CLI::Option* lastOption =
        app.add_option("--last", lastText, "only numbers up to N (decimal)")->type_name("N");
    const CLI::Option* threadsOption =
        app.add_option("--threads", threadsText, "threads to search on (default: one per core)")->type_name("K");
    const CLI::Option* formatOption =
        app.add_option("--format", formatText,
                       "decimal (default), digits (written in the base, 0-9 then A-Z), json, or bfile ('i a(i)' "
                       "lines of the positive terms)")
            ->type_name("F");
    app.add_flag("--json", json, R"(short for --format json: {"base":10,"digits":3,"number":"153","written":"153"})");
    app.add_flag("--count", options.count, "print only the number of hits");
    app.add_option("--output", options.output,
                   "also write the hits to FILE in the window's format: time stamps, hits, last number, CR LF")
        ->type_name("FILE");
    app.add_flag("--force", options.force, "let --output overwrite an existing FILE");
    app.add_option("--journal", options.journal,
                   "append each finished task to FILE, flushed to disk; an existing journal of the same search is "
                   "resumed")
        ->type_name("FILE");
    const CLI::Option* shardOption = app.add_option(
                                            "--shard", shardText,
                                            "run only shard I of N (0 <= I < N), e.g. one task of a Slurm job array")
                                         ->type_name("I/N");
    bool progressAsked = false;
    bool noProgress = false;
    app.add_flag("--progress", progressAsked,
                 "show progress on standard error (the default when it is a terminal; elsewhere a line a minute)");
    app.add_flag("--no-progress", noProgress, "show no progress");

    // A status here means the command is finished already, and it becomes the exit status.
    if (const std::optional<int> status = parseArguments(app, argc, argv, context, Program)) return *status;

    if (progressAsked) options.progress = true;
    // Applied last, so --no-progress wins when both flags are given.
    if (noProgress) options.progress = false;
    try {
        SearchRequest& request = options.request;
        // The base comes first: the longest digit count depends on it, and the bounds below are
        // measured against base and UPPER.
        request.base = baseOption->count() == 0 ? 10 : parseBase(baseText);
        const int longest = longestLength(request.base);
        request.lower = lowerOption->count() == 0 ? 1 : parseLength(lowerText, "LOWER", request.base);
        // "39" alone searches 39 to 39, "3 19" searches 3 to 19, and no digit counts at all search
        // 1 to the longest.
        request.upper = upperOption->count() != 0   ? parseLength(upperText, "UPPER", request.base)
                        : lowerOption->count() != 0 ? request.lower
                                                    : longest;
        // Can happen only when both were given, so both texts in the message are filled.
        if (request.lower > request.upper)
            throw UsageError("LOWER (" + lowerText + ") is above UPPER (" + upperText + ")");
        if (firstOption->count() != 0) request.first = parseBound(firstText, "--first", request);
        if (lastOption->count() != 0) request.last = parseBound(lastText, "--last", request);
        // Equal bounds are allowed and leave a range of one number.
        if (request.first && request.last && *request.first > *request.last)
            throw UsageError("--first (" + request.first->str() + ") is above --last (" + request.last->str() + ")");
        // hardware_concurrency() may return 0 when the number of cores is unknown; max() turns
        // that into one thread.
        options.threads = threadsOption->count() == 0 ? std::max(1U, std::thread::hardware_concurrency())
                                                      : parseThreads(threadsText);
        options.format = chooseHitFormat(formatText, formatOption->count() != 0, json);
        if (shardOption->count() != 0) options.shard = parseShard(shardText);
    } catch (const UsageError& error) {
        std::fprintf(context.err, "%s: %s\n", Program, error.what());
        return 2;
    }
    return runSearch(options, context);
}

}  // namespace quendrix::cli
