#include "cli/journal_check.h"

#include <algorithm>

namespace quendrix::cli {

std::optional<std::string> whyRecordIsWrong(const SearchPlan& plan, const std::optional<Shard>& shard,
                                            const TaskRecord& record, std::vector<Natural>& hits)
{
    hits.clear();
    // A shard's plan holds only the shard's tasks: the shard rule comes first.
    const std::optional<Shard> owner = plan.shardOf(record.id, shard ? shard->count : 1);
    if (shard && owner && *owner != *shard)
        return "task " + std::to_string(record.id) + " belongs to shard " + owner->text() + ", not " + shard->text();
    const std::optional<std::size_t> index = plan.tasks().indexOf(record.id);
    if (!index)
        return "the search has no task " + std::to_string(record.id) +
               (plan.tasks().grouped() ? "" : " (it has " + std::to_string(plan.tasks().size()) + ")");
    if (record.nodes == 0) return "task " + std::to_string(record.id) + " examined no choice";
    for (const std::string& text : record.hits) {
        // Boost reads a leading zero as an octal number: such a text is no number the writer wrote.
        if (text.empty() || (text.size() > 1 && text[0] == '0') ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return "task " + std::to_string(record.id) + ": '" + text + "' is no decimal number";
        hits.emplace_back(text);
    }
    std::sort(hits.begin(), hits.end());
    if (std::adjacent_find(hits.begin(), hits.end()) != hits.end())
        return "task " + std::to_string(record.id) + " holds a hit twice";
    for (const Natural& hit : hits)
        if (const auto why = plan.whyNotAHit(*index, hit)) return "task " + std::to_string(record.id) + ": " + *why;
    return std::nullopt;
}

}  // namespace quendrix::cli
