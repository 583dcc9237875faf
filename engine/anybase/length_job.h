#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/numbers.h"
#include "engine/core/search_stopped.h"

namespace quendrix {

/// The smallest and largest base the engine searches.
inline constexpr unsigned MinBase = 2;
inline constexpr unsigned MaxBase = 36;

/// The longest length that can hold a narcissistic number in `base`: the largest n with
/// n * (base - 1)^n >= base^(n - 1) (60 in base ten). Beyond it every sum of digit powers
/// falls short of the smallest number of the length.
int longestLength(unsigned base);

/// base^exponent.
Natural naturalPower(unsigned base, int exponent);

/// The search of one length in one base within [first, last], behind one face for every base
/// and every number type; its tables are built once and shared by every call.
class LengthJob {
public:
    /// The most digit counts a prefix fixes (see run() and prefixes()).
    static constexpr int MaxPrefixLevels = 2;

    virtual ~LengthJob() = default;

    /// The narcissistic numbers whose largest digits occur as often as `prefix` says (see
    /// LengthSearch::run), appended to `hits` in no particular order. Returns the digit choices
    /// examined; throws SearchStopped soon after *stop becomes true.
    virtual std::uint64_t run(std::span<const int> prefix, std::vector<Natural>& hits,
                              const std::atomic<bool>* stop = nullptr) const = 0;

    /// Prefixes of `depth` digit counts, in a fixed order, under which lies every hit of a run
    /// without one: runs with each of them together find what that run finds.
    virtual std::uint64_t prefixes(int depth, const std::function<void(std::span<const int>)>& take) const = 0;

    /// The memory its tables take, in bytes.
    virtual std::size_t tableBytes() const = 0;
};

/// The job for numbers of `length` digits in `base` within [first, last]; the caller keeps both
/// within the length. Picks the narrowest number, count and window types for the length, or
/// those it picks for the longer length `typesOf`, which hold every shorter one too.
/// Throws std::invalid_argument for a base or length outside the engine's reach, or a base that
/// this build leaves out (see isBaseCompiled()).
std::unique_ptr<LengthJob> makeLengthJob(unsigned base, int length, const Natural& first, const Natural& last,
                                         int typesOf = 0);

/// Whether this build searches `base`: a build may compile a few bases only (QUENDRIX_BASES).
bool isBaseCompiled(unsigned base);

}  // namespace quendrix
