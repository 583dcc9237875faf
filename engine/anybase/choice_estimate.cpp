#include "engine/anybase/choice_estimate.h"

#include <algorithm>
#include <cmath>

#include "engine/core/split_mix.h"

namespace quendrix {
namespace {

/// An estimate is not settled while a length that holds more than SettledShare of its choices has
/// descents that count as fewer than SettledDescents, and as fewer than half of themselves (see
/// DescentSums::effective()): short estimates of bases 16 to 20 that fell far short of longer ones
/// had such lengths, and those that came within their intervals had none, by far
/// (docs/performance.md).
constexpr double SettledShare = 0.01;
constexpr double SettledDescents = 30;

}  // namespace

double DescentSums::variance() const
{
    if (descents < 2) return 0;
    const double n = static_cast<double>(descents);
    return std::max(0.0, (squares - sum * sum / n) / (n - 1));
}

ChoiceEstimate::ChoiceEstimate(const SearchPlan& plan, const std::optional<Shard>& shard) : plan_(plan)
{
    const unsigned base = plan.request().base;
    const std::vector<TaskIndex> indices = plan.tasksOf(shard);
    std::size_t lengths = 0;
    for (std::size_t i = 0; i < indices.size(); ++i)
        lengths += i == 0 || plan.tasks().length(indices[i]) != plan.tasks().length(indices[i - 1]);
    // Tasks are strata where a length holds few of them, as the lengths of a shard do: their first
    // round of four descents each then costs at most four times what one of eight a length would.
    const bool byTask = indices.size() <= MostTaskStrata && indices.size() <= TasksALength * lengths;
    firstRound_ = byTask ? 4 : 8;
    for (const TaskIndex index : indices) {
        const SearchTask task = plan.tasks()[index];
        if (byTask || strata_.empty() || strata_.back().length != task.length)
            strata_.emplace_back().length = task.length;
        Stratum& stratum = strata_.back();
        double weight = 0;
        for (const std::vector<int>& prefix : task.runPrefixes()) weight += multisetsLeft(base, task.length, prefix);
        stratum.tasks.push_back(index);
        stratum.upTo.push_back((stratum.upTo.empty() ? 0 : stratum.upTo.back()) + weight);
    }
}

std::size_t ChoiceEstimate::tasks() const
{
    std::size_t count = 0;
    for (const Stratum& stratum : strata_) count += stratum.tasks.size();
    return count;
}

std::size_t ChoiceEstimate::lengths() const
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < strata_.size(); ++i) count += i == 0 || strata_[i].length != strata_[i - 1].length;
    return count;
}

double ChoiceEstimate::descend(std::size_t stratum, std::uint64_t& random) const
{
    const Stratum& s = strata_[stratum];
    const double total = s.upTo.back();
    const double drawn = nextUnitSplitMix(random) * total;
    const std::size_t pick = std::min<std::size_t>(
        static_cast<std::size_t>(std::upper_bound(s.upTo.begin(), s.upTo.end(), drawn) - s.upTo.begin()),
        s.tasks.size() - 1);
    const double weight = s.upTo[pick] - (pick == 0 ? 0 : s.upTo[pick - 1]);
    return plan_.estimateNodes(plan_.tasks()[s.tasks[pick]], nextSplitMix(random)) * (total / weight);
}

SearchTask ChoiceEstimate::drawTask(std::size_t stratum, std::uint64_t& random) const
{
    const Stratum& s = strata_[stratum];
    return plan_.tasks()[s.tasks[nextSplitMix(random) % s.tasks.size()]];
}

std::vector<std::uint64_t> ChoiceEstimate::nextRound() const
{
    std::vector<std::uint64_t> counts(strata_.size(), firstRound_);
    if (rounds_ == 0) return counts;
    const double descentsBefore = std::max(static_cast<double>(descents()),
                                           static_cast<double>(firstRound_ * strata_.size()));
    for (std::size_t i = 0; i < strata_.size(); ++i)
        counts[i] = std::max<std::uint64_t>(2, static_cast<std::uint64_t>(strata_[i].share * descentsBefore));
    return counts;
}

void ChoiceEstimate::add(std::size_t stratum, const DescentSums& sums)
{
    (rounds_ == 0 ? strata_[stratum].first : strata_[stratum].later) += sums;
}

void ChoiceEstimate::endRound()
{
    if (rounds_++ != 0) return;
    // Neyman's allocation by the spread the first round saw, taken as at least the mean: a few
    // descents of a heavy-tailed tree often all miss its rare large ones.
    double spread = 0;
    for (Stratum& stratum : strata_) {
        stratum.share = std::max(std::sqrt(stratum.first.variance()), stratum.first.mean());
        spread += stratum.share;
    }
    for (Stratum& stratum : strata_)
        stratum.share = spread > 0 ? stratum.share / spread : 1.0 / static_cast<double>(strata_.size());
}

bool ChoiceEstimate::firstRoundDone() const
{
    return std::all_of(strata_.begin(), strata_.end(), [](const Stratum& s) { return s.first.descents >= 2; });
}

bool ChoiceEstimate::exact() const
{
    return std::all_of(strata_.begin(), strata_.end(), [](const Stratum& s) {
        return s.first.variance() == 0 && s.later.variance() == 0 &&
               (s.later.descents == 0 || s.later.mean() == s.first.mean());
    });
}

std::uint64_t ChoiceEstimate::descents() const
{
    std::uint64_t count = 0;
    for (const Stratum& stratum : strata_) count += stratum.first.descents + stratum.later.descents;
    return count;
}

bool ChoiceEstimate::fromLater() const
{
    return std::all_of(strata_.begin(), strata_.end(), [](const Stratum& s) { return s.later.descents >= 2; });
}

std::optional<ChoiceEstimate::Result> ChoiceEstimate::result() const
{
    if (!firstRoundDone()) return std::nullopt;
    const auto sample = [&](const Stratum& s) -> const DescentSums& { return sampleOf(s); };
    Result result;
    double variance = 0;
    for (const Stratum& stratum : strata_) {
        const DescentSums& sums = sample(stratum);
        result.choices += sums.mean();
        variance += sums.variance() / static_cast<double>(sums.descents);
    }
    const double half = 1.96 * std::sqrt(variance);
    result.low = std::max(0.0, result.choices - half);
    result.high = result.choices + half;
    for (const Stratum& stratum : strata_) {
        const DescentSums& sums = sample(stratum);
        const double effective = sums.effective();
        if (sums.mean() > SettledShare * result.choices &&
            effective < std::min(SettledDescents, static_cast<double>(sums.descents) / 2) &&
            (!result.unsettledLength || effective < result.unsettledDescents)) {
            result.unsettledLength = stratum.length;
            result.unsettledDescents = effective;
        }
    }
    return result;
}

std::optional<ChoiceEstimate::Result> estimateChoices(const SearchPlan& plan, const std::optional<Shard>& shard,
                                                      std::uint64_t descents, std::uint64_t seed)
{
    ChoiceEstimate estimate(plan, shard);
    std::uint64_t random = seed;
    do {
        const std::vector<std::uint64_t> counts = estimate.nextRound();
        for (std::size_t stratum = 0; stratum < counts.size(); ++stratum) {
            DescentSums sums;
            for (std::uint64_t i = 0; i < counts[stratum]; ++i) sums.add(estimate.descend(stratum, random));
            estimate.add(stratum, sums);
        }
        estimate.endRound();
    } while (estimate.descents() < descents && !estimate.exact());
    return estimate.result();
}

}  // namespace quendrix
