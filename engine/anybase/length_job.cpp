#include "engine/anybase/length_job.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/large_base_search.h"
#include "engine/core/split_mix.h"

namespace quendrix {
namespace jobs {

/// Makes the job of a length of a base; the base is a constant of the functions of a base alone.
using MakeJob = std::unique_ptr<LengthJob> (*)(unsigned base, int length, int typesOf, const Natural& first,
                                               const Natural& last);

// One function per compiled base up to LargestFixedBase, per group of bases above and for the large
// bases, each in a source file of its own (bases/base.cpp.in, bases/group.cpp.in,
// large_base_jobs.cpp); the build writes what it compiles into compiled_bases.inc.
#define QUENDRIX_BASE(b) std::unique_ptr<LengthJob> makeJobOfBase##b(int, int, const Natural&, const Natural&);
#define QUENDRIX_GROUP(s) \
    std::unique_ptr<LengthJob> makeJobOfGroup##s(unsigned, int, int, const Natural&, const Natural&);
#define QUENDRIX_GROUP_BASE(b, s)
#define QUENDRIX_LARGE_BASES() \
    std::unique_ptr<LengthJob> makeLargeBaseJob(unsigned, int, int, const Natural&, const Natural&);
#include "compiled_bases.inc"
#undef QUENDRIX_BASE
#undef QUENDRIX_GROUP
#undef QUENDRIX_GROUP_BASE
#undef QUENDRIX_LARGE_BASES

template <std::unique_ptr<LengthJob> (*Job)(int, int, const Natural&, const Natural&)>
std::unique_ptr<LengthJob> makeJobOfBase(unsigned, int length, int typesOf, const Natural& first, const Natural& last)
{
    return Job(length, typesOf, first, last);
}

/// By base; null for a base this build leaves out.
const std::array<MakeJob, MaxBase + 1>& baseJobs()
{
    static const std::array<MakeJob, MaxBase + 1> table = [] {
        std::array<MakeJob, MaxBase + 1> all{};
#define QUENDRIX_BASE(b) all[b] = makeJobOfBase<makeJobOfBase##b>;
#define QUENDRIX_GROUP(s)
#define QUENDRIX_GROUP_BASE(b, s) all[b] = makeJobOfGroup##s;
#define QUENDRIX_LARGE_BASES() std::fill(all.begin() + FirstLargeBase, all.end(), makeLargeBaseJob);
#include "compiled_bases.inc"
#undef QUENDRIX_BASE
#undef QUENDRIX_GROUP
#undef QUENDRIX_GROUP_BASE
#undef QUENDRIX_LARGE_BASES
        return all;
    }();
    return table;
}

}  // namespace jobs

namespace {

std::string baseRange() { return std::to_string(MinBase) + ".." + std::to_string(MaxBase); }

void checkBaseAndLength(unsigned base, int length)
{
    if (base < MinBase || base > MaxBase)
        throw std::invalid_argument("base " + std::to_string(base) + " outside " + baseRange());
    if (!isBaseCompiled(base))
        throw std::invalid_argument("base " + std::to_string(base) + " is not compiled into this build");
    if (length < 1 || length > longestSearchableLength(base))
        throw std::invalid_argument("length " + std::to_string(length) + " outside 1.." +
                                    std::to_string(longestSearchableLength(base)) + " for base " +
                                    std::to_string(base));
}

/// Whether n * (base - 1)^n >= base^(n - 1), exactly.
bool canHoldOne(unsigned base, int n)
{
    using boost::multiprecision::pow;
    return Natural(n) * pow(Natural(base - 1), static_cast<unsigned>(n)) >=
           pow(Natural(base), static_cast<unsigned>(n - 1));
}

/// longestLength(), found in floating point and settled exactly where that is close: n * (b - 1)^n
/// / b^(n - 1) grows while n < b - 1 and shrinks after, so the longest length is the last n before
/// it drops below 1 for good.
int longestLengthOf(unsigned base)
{
    const double sumLog = std::log(static_cast<double>(base - 1));
    const double numberLog = std::log(static_cast<double>(base));
    const auto margin = [&](int n) { return std::log(static_cast<double>(n)) + n * sumLog - (n - 1) * numberLog; };
    int n = static_cast<int>(base);
    while (margin(n + 1) >= -1e-6) ++n;
    // Past n the margin only shrinks: the exact test decides the last few near 0.
    while (n > 1 && !canHoldOne(base, n)) --n;
    return n;
}

}  // namespace

Natural naturalPower(unsigned base, int exponent)
{
    Natural power = 1;
    for (int i = 0; i < exponent; ++i) power *= base;
    return power;
}

int longestLength(unsigned base)
{
    if (base < MinBase || base > MaxBase) throw std::invalid_argument("base outside " + baseRange());
    // Found once a base: the exact test of the largest bases takes a tenth of a second.
    static std::array<std::atomic<int>, MaxBase + 1> lengths{};
    int longest = lengths[base].load(std::memory_order_relaxed);
    if (longest == 0) {
        longest = longestLengthOf(base);
        lengths[base].store(longest, std::memory_order_relaxed);
    }
    return longest;
}

int longestSearchableLength(unsigned base)
{
    const int longest = longestLength(base);
    if (base < FirstLargeBase) return longest;
    return std::min(longest, longestSumLength(base, LargeBaseNumberBits));
}

bool isBaseCompiled(unsigned base) { return base >= MinBase && base <= MaxBase && jobs::baseJobs()[base] != nullptr; }

std::vector<unsigned> basesToCheck()
{
    std::vector<unsigned> bases;
    for (unsigned base = MinBase; base < FirstLargeBase; ++base)
        if (isBaseCompiled(base)) bases.push_back(base);
    for (const unsigned base : {37U,  38U,  60U,  64U,  65U,  100U, 127U,  128U,  129U,  200U,   255U,
                                256U, 257U, 500U, 511U, 512U, 999U, 1000U, 1023U, 1024U, MaxBase})
        if (base >= FirstLargeBase && base <= MaxBase && isBaseCompiled(base) && (bases.empty() || bases.back() < base))
            bases.push_back(base);
    return bases;
}

std::unique_ptr<LengthJob> makeLengthJob(unsigned base, int length, const Natural& first, const Natural& last,
                                         int typesOf)
{
    checkBaseAndLength(base, length);
    if (typesOf == 0) typesOf = length;
    if (typesOf < length || typesOf > longestSearchableLength(base))
        throw std::invalid_argument("the types of length " + std::to_string(typesOf) + " cannot search length " +
                                    std::to_string(length));
    return jobs::baseJobs()[base](base, length, typesOf, first, last);
}

// Products and quotients of small integers only, rounded the same way by every build (no library
// function): the plan's split rests on it.
double multisetsLeft(unsigned base, int length, std::span<const int> prefix)
{
    int places = length;
    for (const int count : prefix) places -= count;
    const int digits = static_cast<int>(base) - static_cast<int>(prefix.size());
    double multisets = 1;
    for (int i = 1; i < digits; ++i) multisets = multisets * static_cast<double>(places + i) / static_cast<double>(i);
    return multisets;
}

// run(P) counts the root and one choice a level on the way to P, then everything below P's
// level: inner(P). branches(P) counts the same way and P's own level, so inner(P) is that level
// plus the inner(c) of P's branches c, and where a descent ends, inner(P) is a run's less the way.

bool LengthJob::descentEndsAt(std::span<const int> prefix) const
{
    return static_cast<int>(prefix.size()) >= maxPrefixLevels() ||
           multisetsLeft(base(), length(), prefix) < SmallSubtreeMultisets;
}

std::uint64_t LengthJob::branchCounts(std::span<const int> prefix, std::vector<int>& counts) const
{
    counts.clear();
    const std::uint64_t counted = branches(prefix, [&](std::span<const int> child) { counts.push_back(child.back()); });
    return counted - (prefix.size() + 1);
}

std::uint64_t LengthJob::innerNodes(std::span<const int> prefix, std::vector<Natural>& hits) const
{
    return run(prefix, hits) - (prefix.size() + 1);
}

double LengthJob::estimateNodes(std::span<const int> prefix, std::uint64_t seed) const
{
    std::vector<int> at(prefix.begin(), prefix.end());
    double estimate = static_cast<double>(at.size() + 1);
    double weight = 1;  // the inverse of the chance of the way down to `at`
    std::vector<int> counts;
    std::vector<double> byPlaces;
    std::vector<double> chances;
    while (!descentEndsAt(at)) {
        estimate += weight * static_cast<double>(branchCounts(at, counts));
        if (counts.empty()) return estimate;
        // Each branch in proportion to its multisets: those of the places it leaves to the digits
        // below it, C(places + digits - 1, digits - 1), built up place by place.
        int placesLeft = length();
        for (const int count : at) placesLeft -= count;
        const double digitsBelow = static_cast<double>(base()) - static_cast<double>(at.size()) - 1;
        byPlaces.assign(static_cast<std::size_t>(placesLeft) + 1, 1.0);
        for (int places = 1; places <= placesLeft; ++places)
            byPlaces[static_cast<std::size_t>(places)] = byPlaces[static_cast<std::size_t>(places) - 1] *
                                                         (places + digitsBelow - 1) / places;
        chances.resize(counts.size());
        double total = 0;
        for (std::size_t i = 0; i < counts.size(); ++i)
            total += chances[i] = byPlaces[static_cast<std::size_t>(placesLeft - counts[i])];
        const double drawn = nextUnitSplitMix(seed) * total;
        std::size_t pick = 0;
        for (double below = chances[0]; below <= drawn && pick + 1 < counts.size(); below += chances[++pick]) {
        }
        weight *= total / chances[pick];
        at.push_back(counts[pick]);
    }
    std::vector<Natural> hits;
    return estimate + weight * static_cast<double>(innerNodes(at, hits));
}

}  // namespace quendrix
