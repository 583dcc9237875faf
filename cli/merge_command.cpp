/*
 * Joins the journals of one search into its sorted list of hits. The first journal fixes the
 * fingerprint the others must match, and the plan rebuilt from it tells how many tasks there must
 * be. Records are gathered from the files first and then entered in a map by task id, which is
 * where duplicates, conflicts and gaps come to light. Hits or their count go to context.out only
 * after the map holds every task, so an incomplete or contradictory set prints nothing there.
 */
#include "cli/merge_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/command_support.h"
#include "cli/hit_format.h"
#include "engine/parallel_search.h"
#include "journal/journal.h"

namespace quendrix::cli {
namespace {

/// Sorted numbers as a Slurm array list: 1,3-5,9.
std::string arrayList(const std::set<std::uint64_t>& numbers)
{
    // One pass of the outer loop takes up a whole run of consecutive numbers, so {0,1,4} becomes
    // 0-1,4. An empty set gives an empty string.
    std::string list;
    for (auto it = numbers.begin(); it != numbers.end();) {
        const std::uint64_t first = *it;
        std::uint64_t last = first;
        // Advances the iterator the outer loop tests, which is why that loop has no step of its
        // own.
        for (++it; it != numbers.end() && *it == last + 1; ++it) last = *it;
        if (!list.empty()) list += ",";
        list += std::to_string(first);
        if (last != first) list += "-" + std::to_string(last);
    }
    return list;
}

/// The N of a shard written as I/N; 0 for a journal of the whole search.
std::uint64_t shardCount(const std::string& shard)
{
    // "3/8" gives 8. Since parseShard() refuses an N below 1, 0 is free to stand for a journal
    // without a shard.
    const std::size_t slash = shard.find('/');
    return slash == std::string::npos ? 0 : std::stoull(shard.substr(slash + 1));
}

// A task's record with the journal it came from, so that messages on duplicates and conflicts can
// name both files.
struct Found {
    TaskRecord record;
    std::string file;
};

}  // namespace

// Expects argv[0] to be the word "merge": runSearchCommand() passes its own arguments shifted by
// one.
int runMergeCommand(int argc, const char* const argv[], const CommandContext& context)
{
    const std::string name = std::string(Program) + " merge";
    CLI::App app(
        "Checks that the journals of a search's shards hold every task of the search exactly once and "
        "prints its hits in ascending order. When tasks are missing it prints none, names the shards "
        "to run again as a Slurm array list (--array=...) and exits with status 1.",
        name);
    std::vector<std::string> files;
    std::string formatText = "decimal";
    bool json = false;
    bool count = false;
    app.add_option("JOURNAL", files, "the journals of the shards")->required()->type_name("");
    // Kept so that count() can tell a --format that was given from the default text.
    const CLI::Option* formatOption =
        app.add_option("--format", formatText, "decimal (default), digits, json or bfile")->type_name("F");
    app.add_flag("--json", json, "short for --format json");
    app.add_flag("--count", count, "print only the number of hits");
    if (const std::optional<int> status = parseArguments(app, argc, argv, context, name)) return *status;
    HitFormat format = HitFormat::Decimal;
    try {
        format = chooseHitFormat(formatText, formatOption->count() != 0, json);
    } catch (const UsageError& error) {
        std::fprintf(context.err, "%s: %s\n", name.c_str(), error.what());
        return 2;
    }

    std::string fingerprint;
    std::string fingerprintFile;
    std::optional<std::uint64_t> shards;
    std::map<std::uint64_t, Found> found;
    std::uint64_t nodes = 0;
    // Records wait here until the plan exists, because their ids can't be checked before the
    // number of tasks is known.
    std::vector<std::pair<std::uint64_t, Found>> records;
    try {
        for (const std::string& file : files) {
            const JournalContents contents = readJournal(file);
            // An empty fingerprintFile marks that no journal has been read yet.
            if (fingerprintFile.empty()) {
                fingerprint = contents.fingerprint;
                fingerprintFile = file;
            } else if (contents.fingerprint != fingerprint) {
                throw UsageError(fingerprintFile + " and " + file + " are journals of different searches (" +
                                 fingerprint + "; " + contents.fingerprint + ")");
            }
            // Hides the --count flag inside this loop; here it is the N of the journal's shard.
            const std::uint64_t count = shardCount(contents.shard);
            // Missing tasks are traced to shards by id % N, which needs one N for all journals. So
            // 0/8 goes with 3/8, but not with 1/4 or with a journal of the whole search, whose
            // count is 0.
            if (shards && *shards != count)
                throw UsageError(file + " splits the search into " + std::to_string(count) +
                                 " shards, the journals before into " + std::to_string(*shards));
            shards = count;
            // Damage alone does not stop the merge: a task whose record was lost counts as missing
            // below, unless another record holds it.
            if (contents.droppedLines != 0) {
                std::fprintf(context.err, "%s: warning: %s has %zu damaged line(s), left out\n", name.c_str(),
                             file.c_str(), contents.droppedLines);
            }
            for (const TaskRecord& record : contents.records) records.push_back({record.id, {record, file}});
        }
    } catch (const JournalError& error) {
        std::fprintf(context.err, "%s: %s\n", name.c_str(), error.what());
        return 2;
    } catch (const UsageError& error) {
        std::fprintf(context.err, "%s: %s\n", name.c_str(), error.what());
        return 2;
    }

    // The command line does not describe the search, so base, lengths and tasks come from the
    // fingerprint alone.
    const std::optional<SearchRequest> request = requestOfFingerprint(fingerprint);
    if (!request) {
        std::fprintf(context.err, "%s: %s names a search this version cannot split into the same tasks (%s)\n",
                     name.c_str(), fingerprintFile.c_str(), fingerprint.c_str());
        return 2;
    }
    const SearchPlan plan(*request);
    const std::size_t taskCount = plan.tasks().size();
    for (auto& [id, entry] : records) {
        // Must come before the id is used: the lengths looked up for the hits below take it as a
        // task index.
        if (id >= taskCount) {
            std::fprintf(context.err, "%s: %s holds task %llu, which this search does not have\n", name.c_str(),
                         entry.file.c_str(), static_cast<unsigned long long>(id));
            return 2;
        }
        // try_emplace() keeps the entry already there, so "it" points to the earlier record and a
        // repeated task adds its nodes once.
        const auto [it, added] = found.try_emplace(id, entry);
        if (added) {
            nodes += entry.record.nodes;
            continue;
        }
        // Equal records, as when one journal is named twice, are harmless and get a warning;
        // differing ones leave no way to choose, so the merge ends.
        if (it->second.record == entry.record) {
            std::fprintf(context.err, "%s: warning: task %llu is in %s and %s with the same result\n", name.c_str(),
                         static_cast<unsigned long long>(id), it->second.file.c_str(), entry.file.c_str());
            continue;
        }
        std::fprintf(context.err, "%s: task %llu has conflicting results in %s and %s\n", name.c_str(),
                     static_cast<unsigned long long>(id), it->second.file.c_str(), entry.file.c_str());
        return 2;
    }

    // Ids are distinct and below taskCount here, so comparing the sizes is enough to find a gap.
    if (found.size() < taskCount) {
        const std::size_t missing = taskCount - found.size();
        std::set<std::uint64_t> missingShards;
        // Uses the rule by which a sharded search picks its tasks. With N = 4 and tasks 2, 6 and 7
        // missing, the shards are 2 and 3, printed as 2-3. Without shards the set stays empty and
        // the other message is used.
        for (std::uint64_t id = 0; id < taskCount; ++id)
            if (found.count(id) == 0 && shards && *shards != 0) missingShards.insert(id % *shards);
        if (!missingShards.empty())
            std::fprintf(context.err,
                         "%s: incomplete: %zu of %zu tasks are missing, from %zu of %llu shards; run them again "
                         "(with their journals) as sbatch --array=%s\n",
                         name.c_str(), missing, taskCount, missingShards.size(),
                         static_cast<unsigned long long>(*shards), arrayList(missingShards).c_str());
        else
            std::fprintf(context.err,
                         "%s: incomplete: %zu of %zu tasks are missing; run the search again with its journal to "
                         "finish it\n",
                         name.c_str(), missing, taskCount);
        return 1;
    }

    std::vector<std::pair<Natural, int>> hits;
    for (const auto& [id, entry] : found)
        for (const std::string& hit : entry.record.hits)
            hits.emplace_back(Natural(hit), plan.tasks().length(static_cast<std::size_t>(id)));
    // The map runs in order of task id, not of the numbers found, so the hits need sorting. Pairs
    // compare by number first.
    std::sort(hits.begin(), hits.end());
    LineWriter out(context.out);
    if (count) {
        out.line(format == HitFormat::Json ? R"({"count":)" + std::to_string(hits.size()) + "}"
                                           : std::to_string(hits.size()));
    } else {
        HitWriter writer(format, request->base);
        for (const auto& [hit, length] : hits)
            if (const auto line = writer.line(hit, length)) out.line(*line);
    }
    // Flushed before ok() is asked, so that an error which appears only on writing out still gives
    // status 1 and no "complete" summary.
    out.flush();
    if (!out.ok()) {
        std::fprintf(context.err, "%s: cannot write the results: %s\n", name.c_str(), std::strerror(out.error()));
        return 1;
    }
    const std::string base = request->base == 10 ? "" : " in base " + std::to_string(request->base);
    const std::string tail = plan.coversEverything() ? "; no narcissistic number" + base + " has more than " +
                                                           std::to_string(longestLength(request->base)) + " digits"
                                                     : "";
    std::fprintf(context.err,
                 "%s: complete: %zu narcissistic number%s%s with %d to %d digits from %zu journal%s, %zu tasks, "
                 "%llu digit choices%s\n",
                 name.c_str(), hits.size(), hits.size() == 1 ? "" : "s", base.c_str(), request->lower, request->upper,
                 files.size(), files.size() == 1 ? "" : "s", taskCount, static_cast<unsigned long long>(nodes),
                 tail.c_str());
    return 0;
}

}  // namespace quendrix::cli
