#include "cli/merge.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/line_writer.h"
#include "engine/anybase/search_plan.h"
#include "storage/journal/journal.h"

namespace quendrix::cli {
namespace {

/// Sorted numbers as a Slurm array list: 1,3-5,9.
std::string arrayList(const std::set<std::uint64_t>& numbers)
{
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

/// Journals that cannot be merged; what() says why.
class MergeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The number of shards a journal's shard field names; 0 for a journal of the whole search.
std::uint64_t shardCount(const std::string& file, const std::string& shard)
{
    if (shard.empty()) return 0;
    const std::optional<Shard> parsed = Shard::parse(shard);
    if (!parsed || parsed->text() != shard) throw MergeError(file + " names no shard I/N of a search: '" + shard + "'");
    return parsed->count;
}

struct Found {
    TaskRecord record;
    std::string file;
};

}  // namespace

int runMerge(const MergeOptions& options, const CommandContext& context)
{
    const std::string name = std::string(Program) + " merge";
    const std::vector<std::string>& files = options.journals;
    const HitFormat format = options.format;
    const bool count = options.count;

    std::string fingerprint;
    std::string fingerprintFile;
    std::optional<std::uint64_t> shards;
    std::map<std::uint64_t, Found> found;
    std::uint64_t nodes = 0;
    std::vector<std::pair<std::uint64_t, Found>> records;
    try {
        for (const std::string& file : files) {
            const JournalContents contents = readJournal(file);
            if (fingerprintFile.empty()) {
                fingerprint = contents.fingerprint;
                fingerprintFile = file;
            } else if (contents.fingerprint != fingerprint) {
                throw MergeError(fingerprintFile + " and " + file + " are journals of different searches (" +
                                 fingerprint + "; " + contents.fingerprint + ")");
            }
            const std::uint64_t count = shardCount(file, contents.shard);
            if (shards && *shards != count)
                throw MergeError(file + " splits the search into " + std::to_string(count) +
                                 " shards, the journals before into " + std::to_string(*shards));
            shards = count;
            if (contents.droppedLines != 0) {
                std::fprintf(context.err, "%s: warning: %s has %zu damaged line(s), left out\n", name.c_str(),
                             file.c_str(), contents.droppedLines);
            }
            for (const TaskRecord& record : contents.records) records.push_back({record.id, {record, file}});
        }
    } catch (const JournalError& error) {
        std::fprintf(context.err, "%s: %s\n", name.c_str(), error.what());
        return 2;
    } catch (const MergeError& error) {
        std::fprintf(context.err, "%s: %s\n", name.c_str(), error.what());
        return 2;
    }

    const std::optional<SearchRequest> request = requestOfFingerprint(fingerprint);
    if (!request) {
        std::fprintf(context.err, "%s: %s names a search this version cannot split into the same tasks (%s)\n",
                     name.c_str(), fingerprintFile.c_str(), fingerprint.c_str());
        return 2;
    }
    const SearchPlan plan(*request);
    const std::size_t taskCount = plan.tasks().size();
    for (auto& [id, entry] : records) {
        if (id >= taskCount) {
            std::fprintf(context.err, "%s: %s holds task %llu, which this search does not have\n", name.c_str(),
                         entry.file.c_str(), static_cast<unsigned long long>(id));
            return 2;
        }
        const auto [it, added] = found.try_emplace(id, entry);
        if (added) {
            nodes += entry.record.nodes;
            continue;
        }
        if (it->second.record == entry.record) {
            std::fprintf(context.err, "%s: warning: task %llu is in %s and %s with the same result\n", name.c_str(),
                         static_cast<unsigned long long>(id), it->second.file.c_str(), entry.file.c_str());
            continue;
        }
        std::fprintf(context.err, "%s: task %llu has conflicting results in %s and %s\n", name.c_str(),
                     static_cast<unsigned long long>(id), it->second.file.c_str(), entry.file.c_str());
        return 2;
    }

    if (found.size() < taskCount) {
        const std::size_t missing = taskCount - found.size();
        std::set<std::uint64_t> missingShards;
        for (std::uint64_t id = 0; id < taskCount; ++id)
            if (found.count(id) == 0 && shards && *shards != 0) missingShards.insert(Shard::ofTask(id, *shards).index);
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
