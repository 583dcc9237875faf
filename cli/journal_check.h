#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/anybase/search_plan.h"
#include "storage/journal/journal.h"

namespace quendrix::cli {

/// Why a journal's record cannot be trusted as a finished task of the plan, or nothing: its task
/// is one of the plan's, and of the shard's where there is one; it examined at least one choice;
/// its hits are decimal numbers without leading zeros, none twice, and each is a hit of the task
/// (SearchPlan::whyNotAHit()). A journal is written elsewhere and may have been changed since, by
/// hand or by a faulty node, with its checksums made to fit. The hits go to `hits`, ascending.
std::optional<std::string> whyRecordIsWrong(const SearchPlan& plan, const std::optional<Shard>& shard,
                                            const TaskRecord& record, std::vector<Natural>& hits);

}  // namespace quendrix::cli
