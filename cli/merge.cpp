#include "cli/merge.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli/journal_check.h"
#include "cli/line_writer.h"
#include "cli/progress_report.h"
#include "cli/search.h"
#include "engine/anybase/search_plan.h"
#include "engine/anybase/task_runner.h"
#include "storage/journal/journal.h"

namespace quendrix::cli {
namespace {

/// Journals that cannot be merged; what() says why.
class MergeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Sorted numbers as a Slurm array list: 1,3-5,9.
std::string arrayList(const std::set<std::uint64_t>& numbers)
{
    // For 1, 3, 4, 5, 9 the inner loop stops at 3 and writes "1", then carries last from 3 to 5
    // and writes "3-5", then writes "9". The inner loop advances the iterator, so the outer one
    // has no step of its own.
    std::string list;
    for (auto it = numbers.begin(); it != numbers.end();) {
        const std::uint64_t first = *it;
        std::uint64_t last = first;
        for (++it; it != numbers.end() && *it == last + 1; ++it) last = *it;
        if (!list.empty()) list += ",";
        list += std::to_string(first);
        if (last != first) list += "-" + std::to_string(last);
    }
    return list;
}

/// The shard a journal's shard field names; nothing for a journal of the whole search.
std::optional<Shard> shardOf(const std::string& file, const std::string& field)
{
    if (field.empty()) return std::nullopt;
    const std::optional<Shard> shard = Shard::parse(field);
    // The parsed shard must give back the very text of the field, so a second spelling of the same
    // shard is refused.
    if (!shard || shard->text() != field) throw MergeError(file + " names no shard I/N of a search: '" + field + "'");
    return shard;
}

/// A journal as the merge knows it once its header is read.
struct JournalInfo {
    std::string file;
    std::string fingerprint;
    std::optional<Shard> shard;
    std::uint64_t pruning = 0;  ///< the pruning version that counted its nodes; 0: not known
    std::uint64_t nodes = 0;    ///< the digit choices its records count: the work it holds
};

/// What the journals hold of each task of a plan, by index, in a few bytes a task: the plans of the
/// largest searches have millions of tasks. Hits, which few tasks have, are kept apart.
class FoundTasks {
public:
    explicit FoundTasks(std::size_t tasks) : journal_(tasks), line_(tasks), nodes_(tasks) {}

    bool has(std::size_t index) const { return journal_[index] != 0; }
    std::size_t count() const { return count_; }
    std::size_t journal(std::size_t index) const { return journal_[index] - 1; }
    std::size_t line(std::size_t index) const { return line_[index]; }
    std::uint64_t nodes(std::size_t index) const { return nodes_[index]; }
    const std::vector<Natural>& hits(std::size_t index) const
    {
        static const std::vector<Natural> none;
        const auto found = hits_.find(index);
        return found == hits_.end() ? none : found->second;
    }
    const std::map<std::size_t, std::vector<Natural>>& allHits() const { return hits_; }

    void add(std::size_t index, std::size_t journal, std::size_t line, std::uint64_t nodes, std::vector<Natural> hits)
    {
        journal_[index] = static_cast<std::uint32_t>(journal + 1);
        line_[index] = line;
        nodes_[index] = nodes;
        if (!hits.empty()) hits_[index] = std::move(hits);
        ++count_;
    }

private:
    std::vector<std::uint32_t> journal_;  ///< the journal's number + 1; 0 while not found
    std::vector<std::size_t> line_;
    std::vector<std::uint64_t> nodes_;
    std::map<std::size_t, std::vector<Natural>> hits_;  ///< ascending, by task
    std::size_t count_ = 0;
};

std::string whereOf(const JournalInfo& journal, std::size_t line)
{
    return (journal.shard ? "shard " + journal.shard->text() + ", " : "") + journal.file + " line " +
           std::to_string(line);
}

std::string listOf(const std::vector<Natural>& numbers)
{
    if (numbers.empty()) return "none";
    std::string list;
    for (const Natural& number : numbers) {
        if (!list.empty()) list += ' ';
        list += number.str();
    }
    return list;
}

/// Runs the drawn tasks again and says, a line each, where their results differ from the journals'.
/// Returns whether all agree, or nothing when a signal stopped the run.
std::optional<bool> recheck(const SearchPlan& plan, const FoundTasks& found, const std::vector<JournalInfo>& journals,
                            const std::vector<TaskIndex>& drawn, const MergeOptions& options,
                            const CommandContext& context, const std::string& name)
{
    SearchStanding standing;
    standing.tasks = drawn.size();
    standing.lengths = 0;
    ProgressReport progress(context.err, ProgressReport::modeFor(options.progress, context.errIsTerminal),
                            context.progressLogInterval);
    std::vector<std::string> differences;
    std::atomic<bool> stop{false};
    const RunOutcome outcome = runTasks(
        plan, drawn, options.threads,
        [&](std::vector<TaskResult>& batch) {
            for (const TaskResult& result : batch) {
                const std::size_t index = *plan.tasks().indexOf(result.id);
                const JournalInfo& journal = journals[found.journal(index)];
                const std::string task = "task " + std::to_string(result.id) + " (" +
                                         whereOf(journal, found.line(index)) + ")";
                if (result.hits != found.hits(index))
                    differences.push_back(task + ": the journal holds " + listOf(found.hits(index)) +
                                          ", the task run again finds " + listOf(result.hits));
                else if (journal.pruning == PruningVersion && result.nodes != found.nodes(index))
                    differences.push_back(task + ": the journal counts " + std::to_string(found.nodes(index)) +
                                          " digit choices, the task run again " + std::to_string(result.nodes));
            }
            return true;
        },
        [&](const TaskProgress& tasks) {
            if (context.stopSignal != nullptr && context.stopSignal->load() != 0) stop = true;
            standing.tasksDone = tasks.tasksDone;
            standing.nodesThisRun = tasks.nodes;
            progress.show(standing);
        },
        &stop);
    progress.clear();
    if (outcome.stopped) return std::nullopt;
    std::sort(differences.begin(), differences.end());
    for (const std::string& difference : differences)
        std::fprintf(context.err, "%s: recheck: %s\n", name.c_str(), difference.c_str());
    return differences.empty();
}

/// The tasks to run again: K of the found ones drawn at random with the seed, ascending.
std::vector<TaskIndex> drawTasks(const FoundTasks& found, const RecheckCount& count, std::uint64_t seed)
{
    std::vector<TaskIndex> all;
    all.reserve(found.count());
    for (std::size_t index = 0; all.size() < found.count(); ++index)
        if (found.has(index)) all.push_back(static_cast<TaskIndex>(index));
    std::size_t wanted = all.size();
    if (count.fraction) {
        wanted = static_cast<std::size_t>(std::ceil(*count.fraction * static_cast<double>(all.size())));
    } else if (count.tasks) {
        wanted = static_cast<std::size_t>(std::min<std::uint64_t>(*count.tasks, all.size()));
    }
    // A partial Fisher-Yates shuffle: the same seed draws the same tasks on every machine.
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i < wanted; ++i) {
        const std::size_t j = i + static_cast<std::size_t>(random() % (all.size() - i));
        std::swap(all[i], all[j]);
    }
    all.resize(wanted);
    std::sort(all.begin(), all.end());
    return all;
}

/// The journals' headers, in the order given. A journal named twice (a shell pattern and its
/// name, a link) is read once, with a warning. Each journal is read whole and dropped again, so that
/// the merge holds no more than one journal's lines.
std::vector<JournalInfo> readHeaders(const std::vector<std::string>& files, const CommandContext& context,
                                     const std::string& name)
{
    std::vector<JournalInfo> journals;
    std::map<std::pair<dev_t, ino_t>, std::string> seen;
    for (const std::string& file : files) {
        struct stat status {};
        if (::stat(file.c_str(), &status) == 0) {
            const auto [earlier, isNew] = seen.try_emplace({status.st_dev, status.st_ino}, file);
            if (!isNew) {
                std::fprintf(context.err, "%s: warning: %s is the same file as %s, read once\n", name.c_str(),
                             file.c_str(), earlier->second.c_str());
                continue;
            }
        }
        const JournalContents contents = readJournal(file);
        JournalInfo journal{file, contents.fingerprint, shardOf(file, contents.shard), contents.pruning, 0};
        for (const TaskRecord& record : contents.records)
            journal.nodes = record.nodes > ~journal.nodes ? ~std::uint64_t{0} : journal.nodes + record.nodes;
        journals.push_back(std::move(journal));
    }
    return journals;
}

/// "a.journal, b.journal", or the first and how many more where they are many.
std::string filesOf(const std::vector<const JournalInfo*>& journals)
{
    if (journals.size() > 3)
        return journals.front()->file + " and " + std::to_string(journals.size() - 1) + " more journals";
    std::string list;
    for (const JournalInfo* journal : journals) list += (list.empty() ? "" : ", ") + journal->file;
    return list;
}

/// "shards 0-1 of 4 (a.journal, b.journal)", "the whole search (c.journal)": what the journals hold,
/// by shard count.
std::string shardsOf(const std::vector<const JournalInfo*>& journals)
{
    std::map<std::uint64_t, std::pair<std::set<std::uint64_t>, std::vector<const JournalInfo*>>> byCount;
    for (const JournalInfo* journal : journals) {
        auto& [indices, files] = byCount[journal->shard ? journal->shard->count : 0];
        if (journal->shard) indices.insert(journal->shard->index);
        files.push_back(journal);
    }
    std::string text;
    for (const auto& [count, held] : byCount) {
        const auto& [indices, files] = held;
        if (!text.empty()) text += " and ";
        text += count == 0 ? "the whole search"
                           : (indices.size() == 1 ? "shard " : "shards ") + arrayList(indices) + " of " +
                                 std::to_string(count);
        text += " (" + filesOf(files) + ")";
    }
    return text;
}

/// Why journals of one search cut by different split versions do not merge, which shards hold
/// which, and how to go on: with the version that holds the most work, running the shards of the
/// others again (and the shards still to run) with --split.
std::string splitsDiffer(const std::vector<JournalInfo>& journals, const SearchRequest& search)
{
    struct Version {
        std::uint64_t nodes = 0;
        std::vector<const JournalInfo*> journals;
    };
    std::map<int, Version> versions;
    for (const JournalInfo& journal : journals) {
        Version& version = versions[searchOfFingerprint(journal.fingerprint)->split];
        version.nodes = journal.nodes > ~version.nodes ? ~std::uint64_t{0} : version.nodes + journal.nodes;
        version.journals.push_back(&journal);
    }
    std::string numbers;
    std::string held;
    std::optional<int> keep;
    for (const auto& [split, version] : versions) {
        numbers += (numbers.empty() ? "" : split == versions.rbegin()->first ? " and " : ", ") + std::to_string(split);
        held += (held.empty() ? "" : ", ") + ("version " + std::to_string(split) + " in ") + shardsOf(version.journals);
        if (isReadableSplit(split) && (!keep || version.nodes >= versions.at(*keep).nodes)) keep = split;
    }
    std::string text = "the journals hold one search (base " + std::to_string(search.base) + ", " +
                       describeSearch(search) + ") cut into tasks by split versions " + numbers +
                       ", which do not merge: " + held;
    if (!keep) return text;
    std::vector<const JournalInfo*> others;
    for (const auto& [split, version] : versions)
        if (split != *keep) others.insert(others.end(), version.journals.begin(), version.journals.end());
    const std::string option = "--split " + std::to_string(*keep);
    return text + "; to go on with version " + std::to_string(*keep) + ", which holds the most work, run " +
           shardsOf(others) + " again with " + option + " and new journals, and every shard still to run with " +
           option;
}

/// The search that the journals hold; throws MergeError unless they hold one, cut the same way into
/// the same shards, that this build can run.
SearchRequest searchOf(const std::vector<JournalInfo>& journals)
{
    const JournalInfo& front = journals.front();
    for (const JournalInfo& journal : journals) {
        if (journal.fingerprint == front.fingerprint) continue;
        const std::optional<SearchRequest> a = searchOfFingerprint(front.fingerprint);
        const std::optional<SearchRequest> b = searchOfFingerprint(journal.fingerprint);
        if (a && b && sameNumbers(*a, *b)) throw MergeError(splitsDiffer(journals, *a));
        throw MergeError(front.file + " and " + journal.file + " are journals of different searches (" +
                         front.fingerprint + "; " + journal.fingerprint + ")");
    }
    const std::uint64_t shards = front.shard ? front.shard->count : 0;
    for (const JournalInfo& journal : journals) {
        const std::uint64_t count = journal.shard ? journal.shard->count : 0;
        if (count != shards)
            throw MergeError(journal.file + " splits the search into " + std::to_string(count) +
                             " shards, the journals before into " + std::to_string(shards));
    }
    const std::optional<SearchRequest> named = searchOfFingerprint(front.fingerprint);
    if (named && !isReadableSplit(named->split))
        throw MergeError(front.file + " holds a search cut by split version " + std::to_string(named->split) +
                         ", which this program does not read (it reads versions " +
                         std::to_string(OldestTaskSplitVersion) + " to " + std::to_string(TaskSplitVersion) +
                         "): merge it with the program that began it");
    const std::optional<SearchRequest> request = requestOfFingerprint(front.fingerprint);
    if (!request || request->base < MinBase || request->base > MaxBase)
        throw MergeError(front.file + " names no search this program can run (" + front.fingerprint + ")");
    if (!isBaseCompiled(request->base))
        throw MergeError(front.file + " is a journal of base " + std::to_string(request->base) +
                         ", which this build does not compile (see QUENDRIX_BASES)");
    return *request;
}

/// Reads every journal's records into `found`, each checked before it counts; a journal that holds a
/// false one is refused whole, and so are conflicting results of one task. Tasks found again with
/// the same results get a warning a pair of journals. Returns the digit choices the tasks count.
std::uint64_t readRecords(const SearchPlan& plan, const std::vector<JournalInfo>& journals, FoundTasks& found,
                          const CommandContext& context, const std::string& name)
{
    std::uint64_t nodes = 0;
    for (std::size_t j = 0; j < journals.size(); ++j) {
        // Tasks this journal shares with an earlier one, with the same results: a line for each
        // earlier journal, not for each task, as a copy of a shard's journal shares all of them.
        struct Repeated {
            std::size_t tasks = 0;
            std::string first;  ///< the first such task and where it is found
        };
        std::map<std::size_t, Repeated> repeated;
        const JournalInfo& journal = journals[j];
        const JournalContents contents = readJournal(journal.file);
        if (contents.fingerprint != journal.fingerprint || shardOf(journal.file, contents.shard) != journal.shard)
            throw MergeError(journal.file + " changed while it was merged");
        if (contents.droppedLines != 0)
            std::fprintf(context.err, "%s: warning: %s has %zu damaged line(s), left out\n", name.c_str(),
                         journal.file.c_str(), contents.droppedLines);
        for (std::size_t r = 0; r < contents.records.size(); ++r) {
            const TaskRecord& record = contents.records[r];
            const std::size_t line = contents.lines[r];
            std::vector<Natural> hits;
            if (const auto why = whyRecordIsWrong(plan, journal.shard, record, hits))
                throw MergeError(journal.file + " line " + std::to_string(line) + ": " + *why);
            const std::size_t index = *plan.tasks().indexOf(record.id);
            if (!found.has(index)) {
                if (__builtin_add_overflow(nodes, record.nodes, &nodes))
                    throw MergeError("the journals count more digit choices than 64 bits hold");
                found.add(index, j, line, record.nodes, std::move(hits));
                continue;
            }
            const std::string before = whereOf(journals[found.journal(index)], found.line(index));
            if (found.nodes(index) == record.nodes && found.hits(index) == hits) {
                Repeated& shared = repeated[found.journal(index)];
                if (shared.tasks++ == 0)
                    shared.first = "task " + std::to_string(record.id) + " in " + before + " and " +
                                   whereOf(journal, line);
                continue;
            }
            throw MergeError("task " + std::to_string(record.id) + " has conflicting results in " + before + " and " +
                             whereOf(journal, line));
        }
        for (const auto& [earlier, shared] : repeated) {
            if (shared.tasks == 1)
                std::fprintf(context.err, "%s: warning: %s is found twice with the same result\n", name.c_str(),
                             shared.first.c_str());
            else if (earlier == j)
                std::fprintf(context.err,
                             "%s: warning: %zu tasks are in %s twice, with the same results (the first: %s)\n",
                             name.c_str(), shared.tasks, journal.file.c_str(), shared.first.c_str());
            else
                std::fprintf(context.err,
                             "%s: warning: %zu tasks of %s are in %s as well, with the same results (the first: %s)\n",
                             name.c_str(), shared.tasks, journal.file.c_str(), journals[earlier].file.c_str(),
                             shared.first.c_str());
        }
    }
    return nodes;
}

/// --recheck: runs the drawn tasks again and compares. Returns the tasks run again, or the exit
/// status where they disagree or a signal stopped them.
std::variant<std::size_t, int> recheckDrawn(const SearchPlan& plan, const FoundTasks& found,
                                            const std::vector<JournalInfo>& journals, const MergeOptions& options,
                                            const CommandContext& context, const std::string& name)
{
    std::random_device device;
    const std::uint64_t seed = options.seed ? *options.seed : (std::uint64_t{device()} << 32) | device();
    const std::vector<TaskIndex> drawn = drawTasks(found, *options.recheck, seed);
    std::fprintf(context.err, "%s: rechecking %zu of the %zu tasks found, drawn with --seed %llu\n", name.c_str(),
                 drawn.size(), found.count(), static_cast<unsigned long long>(seed));
    const std::optional<bool> agree = recheck(plan, found, journals, drawn, options, context, name);
    if (!agree) {
        const int signal = context.stopSignal != nullptr ? context.stopSignal->load() : 0;
        std::fprintf(context.err, "%s: the recheck was stopped by a signal\n", name.c_str());
        return 128 + signal;
    }
    if (!*agree) {
        std::fprintf(context.err,
                     "%s: the recheck found tasks whose journals do not hold what the tasks find; run those "
                     "shards again with new journals\n",
                     name.c_str());
        return 2;
    }
    return drawn.size();
}

/// Says which tasks are missing and how to run them.
void reportMissing(const SearchPlan& plan, const FoundTasks& found, const std::vector<JournalInfo>& journals,
                   const CommandContext& context, const std::string& name)
{
    const std::size_t taskCount = plan.tasks().size();
    const std::size_t missing = taskCount - found.count();
    std::set<std::uint64_t> missingShards;
    const std::uint64_t shardCount = journals.front().shard ? journals.front().shard->count : 0;
    for (std::size_t index = 0; index < taskCount && shardCount != 0; ++index)
        if (!found.has(index)) missingShards.insert(plan.shardOf(plan.tasks().idOf(index), shardCount)->index);
    // A shard without a journal yet begins with the newest split unless told otherwise.
    const int split = plan.request().split;
    const std::string newShards = split == TaskSplitVersion
                                      ? ""
                                      : ", and those without one with --split " + std::to_string(split);
    if (!missingShards.empty())
        std::fprintf(context.err,
                     "%s: incomplete: %zu of %zu tasks are missing, from %zu of %llu shards; run them again "
                     "(with their journals%s) as sbatch --array=%s\n",
                     name.c_str(), missing, taskCount, missingShards.size(),
                     static_cast<unsigned long long>(shardCount), newShards.c_str(), arrayList(missingShards).c_str());
    else
        std::fprintf(context.err,
                     "%s: incomplete: %zu of %zu tasks are missing; run the search again with its journal to "
                     "finish it\n",
                     name.c_str(), missing, taskCount);
}

/// Prints the hits, or their count, in ascending order; false when they cannot be written.
bool printHits(const SearchPlan& plan, const FoundTasks& found, const MergeOptions& options, std::size_t& hitCount,
               const CommandContext& context, const std::string& name)
{
    std::vector<std::pair<Natural, int>> hits;
    for (const auto& [index, taskHits] : found.allHits())
        for (const Natural& hit : taskHits) hits.emplace_back(hit, plan.tasks().length(index));
    std::sort(hits.begin(), hits.end());
    hitCount = hits.size();
    LineWriter out(context.out);
    if (options.count) {
        out.line(countLine(options.format, hits.size()));
    } else {
        HitWriter writer(options.format, plan.request().base);
        for (const auto& [hit, length] : hits)
            if (const auto line = writer.line(hit, length)) out.line(*line);
    }
    out.flush();
    if (!out.ok()) {
        std::fprintf(context.err, "%s: cannot write the results: %s\n", name.c_str(), std::strerror(out.error()));
        return false;
    }
    return true;
}

int merge(const MergeOptions& options, const CommandContext& context, const std::string& name)
{
    const std::vector<JournalInfo> journals = readHeaders(options.journals, context, name);
    const SearchRequest request = searchOf(journals);
    std::optional<SearchPlan> plan;
    int signal = 0;
    try {
        signal = cutIntoTasks(plan, request, std::nullopt, options.progress, context);
    } catch (const std::invalid_argument& error) {
        throw MergeError(journals.front().file + " names no search this program can run (" +
                         journals.front().fingerprint + ")");
    }
    if (signal != 0) {
        std::fprintf(context.err, "%s: stopped by %s while the search was cut into tasks\n", name.c_str(),
                     signalName(signal).c_str());
        return 128 + signal;
    }

    FoundTasks found(plan->tasks().size());
    const std::uint64_t nodes = readRecords(*plan, journals, found, context, name);

    // Tasks drawn at random run again, and must give what the journals hold.
    std::size_t rechecked = 0;
    if (options.recheck) {
        const std::variant<std::size_t, int> outcome = recheckDrawn(*plan, found, journals, options, context, name);
        if (std::holds_alternative<int>(outcome)) return std::get<int>(outcome);
        rechecked = std::get<std::size_t>(outcome);
    }
    if (found.count() < plan->tasks().size()) {
        reportMissing(*plan, found, journals, context, name);
        return 1;
    }
    std::size_t hits = 0;
    if (!printHits(*plan, found, options, hits, context, name)) return 1;

    const std::string tail = plan->coversEverything()
                                 ? "; no narcissistic number" + inBase(request.base) + " has more than " +
                                       std::to_string(longestLength(request.base)) + " digits"
                                 : "";
    const std::string recheckText = options.recheck
                                        ? ", " + std::to_string(rechecked) + " of them run again with the same results"
                                        : "";
    std::fprintf(context.err,
                 "%s: complete: %zu narcissistic number%s%s with %d to %d digits from %zu journal%s, %zu tasks%s, "
                 "%llu digit choices%s\n",
                 name.c_str(), hits, hits == 1 ? "" : "s", inBase(request.base).c_str(), request.lower, request.upper,
                 journals.size(), journals.size() == 1 ? "" : "s", plan->tasks().size(), recheckText.c_str(),
                 static_cast<unsigned long long>(nodes), tail.c_str());
    return 0;
}

}  // namespace

// "all" sets neither field, "20" sets tasks to 20, and "12.5%" sets fraction to 0.125; at most one
// field is ever set.
std::optional<RecheckCount> RecheckCount::parse(std::string_view text)
{
    if (text == "all") return RecheckCount{};
    const bool share = text.ends_with('%');
    if (share) text.remove_suffix(1);
    // The test for empty text comes first because front() and back() need a character; a lone "%"
    // ends here. One inner point is allowed in a percentage and none in a number of tasks, so
    // "12.5%" passes while "12.5", ".5%" and "5.%" do not. Signs, spaces and exponents fail the
    // digit test.
    if (text.empty() || text.size() > 20 || text.front() == '.' || text.back() == '.' ||
        std::count(text.begin(), text.end(), '.') > (share ? 1 : 0) ||
        !std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
        return std::nullopt;
    if (share) {
        const double percent = std::stod(std::string(text));
        // Refuses "0%" as well as "100.5%", so the fraction is above 0 and at most 1, which keeps
        // drawTasks() within the tasks found.
        if (!(percent > 0 && percent <= 100)) return std::nullopt;
        return RecheckCount{std::nullopt, percent / 100};
    }
    const std::uint64_t tasks = std::stoull(std::string(text));
    if (tasks == 0) return std::nullopt;
    return RecheckCount{tasks, std::nullopt};
}

int runMerge(const MergeOptions& options, const CommandContext& context)
{
    const std::string name = std::string(Program) + " merge";
    // Nothing a journal holds may end the program: every failure is one line and status 2.
    try {
        // MergeError and bad_alloc derive from std::exception, so their handlers must stand before
        // the general one to keep their own wording.
        return merge(options, context, name);
    } catch (const JournalError& error) {
        std::fprintf(context.err, "%s: %s\n", name.c_str(), error.what());
    } catch (const MergeError& error) {
        std::fprintf(context.err, "%s: %s\n", name.c_str(), error.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(context.err, "%s: out of memory\n", name.c_str());
    } catch (const std::exception& error) {
        std::fprintf(context.err, "%s: cannot merge: %s\n", name.c_str(), error.what());
    }
    return 2;
}

}  // namespace quendrix::cli
