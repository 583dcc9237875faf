#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/anybase/base_range.h"
#include "engine/core/numbers.h"
#include "engine/core/search_stopped.h"

namespace quendrix {

/// The longest length that can hold a narcissistic number in `base`: the largest n with
/// n * (base - 1)^n >= base^(n - 1) (60 in base ten, 17068 in base 1024). Beyond it every sum of
/// digit powers falls short of the smallest number of the length.
int longestLength(unsigned base);

/// The longest length the engine searches in `base`: longestLength() up to base 40, where the
/// widest numbers of the search of large bases hold every length; fewer above (204 in base 1024).
int longestSearchableLength(unsigned base);

/// base^exponent.
Natural naturalPower(unsigned base, int exponent);

/// The search of one length in one base within [first, last], behind one face for every base
/// and every number type; its tables are built once and shared by every call.
class LengthJob {
public:
    virtual ~LengthJob() = default;

    /// The narcissistic numbers whose largest digits occur as often as `prefix` says (see
    /// LengthSearch::run), appended to `hits` in no particular order. Returns the digit choices
    /// examined; throws SearchStopped soon after *stop becomes true.
    virtual std::uint64_t run(std::span<const int> prefix, std::vector<Natural>& hits,
                              const std::atomic<bool>* stop = nullptr) const = 0;

    /// The most digit counts a prefix of run() or prefixes() fixes: two in most bases, and more
    /// in bases whose walk chooses more digits at run time (up to 12 in base 17).
    virtual int maxPrefixLevels() const = 0;

    /// Prefixes of `depth` digit counts that begin with `under`, in a fixed order, under which
    /// lies every hit of a run with `under`: runs with each of them together find what that run
    /// finds. The way journals' tasks are cut: the same in every version (see the definition).
    virtual std::uint64_t prefixes(int depth, const std::function<void(std::span<const int>)>& take,
                                   std::span<const int> under = {}) const = 0;

    /// The prefixes one count longer than `prefix` that run() reaches, each with the digit
    /// choices a run with it examines below the prefix's level left out: together with the
    /// returned choices of the prefix's own level, run(prefix) examines
    /// prefix.size() + 1 + that level's choices + what runs of the children examine below
    /// them. Estimates of a task's size descend through these.
    virtual std::uint64_t branches(std::span<const int> prefix,
                                   const std::function<void(std::span<const int>)>& take) const = 0;

    /// An unbiased estimate of the digit choices that run(prefix) examines, from one random
    /// descent drawn by `seed` (Knuth's estimate of a search tree's size): through branches(),
    /// each drawn in proportion to the digit multisets it leaves room for and weighed by the
    /// inverse of that chance, down to a prefix whose subtree is small (fewer than
    /// SmallSubtreeMultisets) or as deep as prefixes go, which runs whole. Milliseconds where
    /// run(prefix) may take minutes. Split versions 5 to 7 cut by these estimates: a job may draw
    /// the same descents otherwise (the large bases, whose walk descends in one pass), never other
    /// ones.
    virtual double estimateNodes(std::span<const int> prefix, std::uint64_t seed) const;

    /// The memory its tables take, in bytes.
    virtual std::size_t tableBytes() const = 0;

    /// Whether run() now tests the counts of most choices in the lanes of vector registers (see
    /// LaneWalk): the same choices and hits as the scalar walk.
    virtual bool usesLanes() const { return false; }

    /// The base and the length it searches.
    virtual unsigned base() const = 0;
    virtual int length() const = 0;

    /// Whether a descent of estimateNodes() runs the subtree of `prefix` whole instead of going
    /// deeper: it is small, or no deeper prefix exists. For a descent through every branch, which
    /// the tests add up against run().
    bool descentEndsAt(std::span<const int> prefix) const;

private:
    /// The last counts of the branches of `prefix`, in `counts`; returns the choices of its own level.
    std::uint64_t branchCounts(std::span<const int> prefix, std::vector<int>& counts) const;
    /// The choices that run(prefix) examines below the prefix's level, and its hits.
    std::uint64_t innerNodes(std::span<const int> prefix, std::vector<Natural>& hits) const;
};

/// A subtree with fewer digit multisets than this runs whole at the end of a descent: its run
/// costs about what the levels above it do.
inline constexpr double SmallSubtreeMultisets = 1e5;

/// The digit multisets that the places left hold when `prefix` has fixed the counts of the largest
/// digits of numbers of `length` digits in `base`: multisets of the base's remaining digits,
/// C(places + digits - 1, digits - 1). Descents weigh the branches of a choice by it.
double multisetsLeft(unsigned base, int length, std::span<const int> prefix);

/// The job for numbers of `length` digits in `base` within [first, last]; the caller keeps both
/// within the length. Picks the narrowest number, count and head types for the length, or
/// those it picks for the longer length `typesOf`, which hold every shorter one too.
/// Throws std::invalid_argument for a base or length outside the engine's reach (see
/// longestSearchableLength()), or a base that this build leaves out (see isBaseCompiled()).
std::unique_ptr<LengthJob> makeLengthJob(unsigned base, int length, const Natural& first, const Natural& last,
                                         int typesOf = 0);

/// Whether this build searches `base`: a build may compile a few bases only (QUENDRIX_BASES).
bool isBaseCompiled(unsigned base);

/// The compiled bases that checks of every base take, ascending: each below FirstLargeBase, and of
/// the large bases, which share one search, the first and the last and some at the ends of powers
/// of two and of ten.
std::vector<unsigned> basesToCheck();

}  // namespace quendrix
