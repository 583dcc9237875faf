#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/core/candidate_check.h"
#include "engine/core/length_tables.h"
#include "engine/core/length_walk.h"

namespace quendrix {

/// The search for narcissistic numbers of one length in a base: numbers of n digits that equal
/// the sum of their digits' n-th powers. Such a number is fixed by its multiset of digits, so
/// the search chooses how often each digit occurs, from the largest digit down, and prunes a
/// choice when no number its sums can still reach has those digits: the reachable sums lie in
/// an interval, and the leading digits shared by every number of the interval must belong to
/// the multiset. Shared digits smaller than the next digit to choose also narrow the interval:
/// the places they take hold at most that digit less one.
///
/// The intervals are followed in the head of the sums, their leading digits packed into HeadWords
/// 64-bit words (see LengthTables); the walk through the choices is LengthWalk. Sums are exact in
/// Number where candidates are finally tested, once only ones and zeros are left to choose
/// (CandidateCheck). Counts holds digit counts up to the length.
///
/// BaseT is the base: FixedBase, for which the search compiles alone, or RuntimeBase, which
/// serves every base of a range with one search. The exact sums of a RuntimeBase are always
/// formed in limbs (see RuntimeLimbs), and Number serves only the bounds and the hits.
template <typename BaseT, typename Number, int HeadWords, typename Counts>
class BasicLengthSearch {
    using Walk = LengthWalk<BaseT, Number, HeadWords, Counts>;
    using Check = CandidateCheck<BaseT, Number, HeadWords, Counts>;
    using LaneTables = typename Walk::Lanes::LaneTables;

public:
    /// The tables of one length, which every search of that length can share.
    using Tables = LengthTables<BaseT, Number, HeadWords, Counts>;
    using Head = typename Tables::Head;

    /// Prepares the search among numbers of `length` digits within [first, last], which the
    /// caller keeps within that length.
    BasicLengthSearch(int length, const Number& first, const Number& last, const BaseT& base = BaseT())
        : ownTables_(std::make_unique<const Tables>(length, base)),
          tables_(ownTables_.get()),
          check_(*tables_, first, last),
          firstHead_(tables_->headOf(first)),
          lastHead_(tables_->headOf(last)),
          laneTables_(makeLaneTables(*tables_))
    {
    }

    /// The same with tables built before; they must outlive the search.
    BasicLengthSearch(const Tables& tables, const Number& first, const Number& last)
        : tables_(&tables),
          check_(tables, first, last),
          firstHead_(tables.headOf(first)),
          lastHead_(tables.headOf(last)),
          laneTables_(makeLaneTables(tables))
    {
    }

    /// Whether run() takes the lanes (see LaneWalk) for the nodes they serve: they serve the base,
    /// the processor has them and forceScalarWalk() does not forbid them.
    bool usesLanes() const { return laneTables_ != nullptr && walkLanesEnabled(); }

    const Tables& tables() const { return *tables_; }

    /// The memory of its tables and of the lanes' copies of their rows, in bytes.
    std::size_t bytes() const { return tables_->bytes() + (laneTables_ != nullptr ? laneTables_->bytes() : 0); }

    /// The most digit counts a prefix of run() or prefixes() fixes.
    int maxPrefixLevels() const { return Walk::maxPrefixLevelsIn(tables_->base().value()); }

    /// Appends every narcissistic number of the prepared range to `hits`, in no particular
    /// order; with a prefix, only those whose largest digits occur as often as it says
    /// (prefix[0] times the largest digit, prefix[1] times the next, ...). Returns the number of
    /// digit choices examined. Throws SearchStopped soon after *stop becomes true. Safe to call
    /// from several threads.
    std::uint64_t run(std::vector<Number>& hits, std::span<const int> prefix = {},
                      const std::atomic<bool>* stop = nullptr) const
    {
        if (prefix.size() > static_cast<std::size_t>(maxPrefixLevels()))
            throw std::invalid_argument("prefix longer than the walk checks");
        return Walk(*tables_, firstHead_, lastHead_, check_, &hits, prefix, stop,
                    usesLanes() ? laneTables_.get() : nullptr)
            .run();
    }

    /// Calls `take` with every prefix of `depth` digit counts (fewer where the base has fewer
    /// digits to choose) that the search reaches and that begins with `under`: runs with these
    /// prefixes together examine every choice a run with `under` does. Returns the number of
    /// digit choices examined, those on the way to `under` and those down to the depth.
    std::uint64_t prefixes(int depth, const std::function<void(std::span<const int>)>& take,
                           std::span<const int> under = {}) const
    {
        if (depth < 0 || depth > maxPrefixLevels() || under.size() > static_cast<std::size_t>(depth))
            throw std::invalid_argument("prefix depth beyond what the walk checks");
        Walk walk(*tables_, firstHead_, lastHead_, check_, nullptr, under, nullptr);
        walk.reportPrefixes(depth, take);
        return walk.run();
    }

private:
    static std::unique_ptr<const LaneTables> makeLaneTables(const Tables& tables)
    {
        if constexpr (Walk::Lanes::Used) {
            if (processorHasWalkLanes()) return std::make_unique<const LaneTables>(tables);
        }
        return nullptr;
    }

    std::unique_ptr<const Tables> ownTables_;
    const Tables* tables_;
    Check check_;
    Head firstHead_;
    Head lastHead_;
    std::unique_ptr<const LaneTables> laneTables_;  ///< where the lanes serve the base and the processor has them
};

/// The search of a base known when the program is compiled.
template <unsigned Base, typename Number, int HeadWords, typename Counts>
using LengthSearch = BasicLengthSearch<FixedBase<Base>, Number, HeadWords, Counts>;

}  // namespace quendrix
