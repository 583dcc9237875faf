#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/anybase/search_plan.h"

namespace quendrix {

/// Sums of the estimates of some descents.
struct DescentSums {
    std::uint64_t descents = 0;
    double sum = 0;
    double squares = 0;

    void add(double estimate)
    {
        ++descents;
        sum += estimate;
        squares += estimate * estimate;
    }
    DescentSums& operator+=(const DescentSums& more)
    {
        descents += more.descents;
        sum += more.sum;
        squares += more.squares;
        return *this;
    }
    double mean() const { return descents == 0 ? 0 : sum / static_cast<double>(descents); }
    /// The sample variance of one estimate.
    double variance() const;
    /// How many descents of equal weight these count as (Kish's effective sample size,
    /// sum^2 / squares): where a few large descents hold most of the sum, they decide the mean.
    double effective() const { return squares > 0 ? sum * sum / squares : static_cast<double>(descents); }
};

/// Knuth's estimate of the digit choices that a search, or a shard of it, examines, from random
/// descents into its coarse tasks (LengthJob::estimateNodes()), with a 95 % interval.
///
/// The descents are stratified: by task where a length holds few tasks, as a shard's lengths do,
/// and by length otherwise, as the tasks of one length resemble each other far more than those of different
/// lengths. Within a length, a task is drawn in proportion to the digit multisets it leaves, as the
/// descents draw their branches, and its descent weighed by the inverse of that chance: the tasks
/// of a length differ in size by orders of magnitude, and a uniform draw met the large ones too
/// seldom. The first round gives every stratum the same few descents, and only shares the later
/// rounds' descents out among the strata (Neyman's allocation, by the spread it saw); the estimate
/// rests on the later rounds alone. Shares set by the descents they are then counted with give fewer
/// to the strata whose first descents happened to be small, and the estimate of heavy-tailed trees
/// falls short, with an interval too narrow to hold the count (docs/performance.md).
class ChoiceEstimate {
public:
    /// The most tasks that are strata of their own, and the most a length may hold on average for
    /// them to be: their first round takes a few descents each.
    static constexpr std::size_t MostTaskStrata = 4096;
    static constexpr std::size_t TasksALength = 8;

    /// The estimate of the shard's tasks of `plan` (all of them without a shard), whose tasks
    /// are coarse (see SearchPlan); the plan must outlive it.
    ChoiceEstimate(const SearchPlan& plan, const std::optional<Shard>& shard);

    /// The strata, tasks or lengths, in ascending order of lengths.
    std::size_t strata() const { return strata_.size(); }
    int length(std::size_t stratum) const { return strata_[stratum].length; }
    std::size_t tasks() const;
    /// The lengths the tasks are of.
    std::size_t lengths() const;

    /// One descent into a task of the stratum drawn with `random`: an unbiased estimate of the
    /// digit choices of all the stratum's tasks. Safe to call from several threads.
    double descend(std::size_t stratum, std::uint64_t& random) const;
    /// A task of the stratum, drawn uniformly with `random`.
    SearchTask drawTask(std::size_t stratum, std::uint64_t& random) const;

    /// The descents each stratum takes in the next round: a few in the first (four a task, eight a
    /// length), then shares of about as many descents as the rounds before took, at least two each.
    std::vector<std::uint64_t> nextRound() const;
    /// Counts the descents of a stratum in the round under way.
    void add(std::size_t stratum, const DescentSums& sums);
    /// Ends the round under way; the first round fixes the shares of the later ones.
    void endRound();
    /// Whether every stratum has two descents or more of the first round.
    bool firstRoundDone() const;
    /// Whether every descent so far counted its tree exactly: more say nothing new.
    bool exact() const;
    std::uint64_t descents() const;

    struct Result {
        double choices = 0;
        double low = 0;  ///< of the 95 % interval
        double high = 0;
        /// A length that holds a share of the choices whose descents count as few, and as how many:
        /// a few large descents decide it, and the choices may well be more than the interval says.
        std::optional<int> unsettledLength;
        double unsettledDescents = 0;
    };
    /// The estimate from the later rounds, where every stratum has two descents of them, else from
    /// the first; nothing until the first is done.
    std::optional<Result> result() const;
    /// The part of result() that falls to the stratum.
    double choicesOf(std::size_t stratum) const { return sampleOf(strata_[stratum]).mean(); }

private:
    struct Stratum {
        int length = 0;
        std::vector<TaskIndex> tasks;
        std::vector<double> upTo;  ///< by task: the weights of the tasks up to it, for the draw
        DescentSums first;         ///< of the first round
        DescentSums later;
        double share = 0;  ///< of the later rounds' descents
    };
    /// The descents the result rests on: the later rounds', where every stratum has two of them.
    const DescentSums& sampleOf(const Stratum& stratum) const { return fromLater() ? stratum.later : stratum.first; }
    bool fromLater() const;

    const SearchPlan& plan_;
    std::vector<Stratum> strata_;
    std::uint64_t firstRound_ = 0;  ///< the descents of each stratum in the first round
    int rounds_ = 0;
};

/// The estimate from about `descents` descents in rounds, drawn by `seed` on the calling thread:
/// the same figures every time.
std::optional<ChoiceEstimate::Result> estimateChoices(const SearchPlan& plan, const std::optional<Shard>& shard,
                                                      std::uint64_t descents, std::uint64_t seed);

}  // namespace quendrix
