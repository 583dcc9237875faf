#include "engine/anybase/length_job.h"

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/split_mix.h"

namespace quendrix {
namespace jobs {

using MakeJob = std::unique_ptr<LengthJob> (*)(int length, int typesOf, const Natural& first, const Natural& last);
using MakeGroupJob = std::unique_ptr<LengthJob> (*)(unsigned base, int length, int typesOf, const Natural& first,
                                                    const Natural& last);

// One function per compiled base up to 20 and per group of bases above, each in a source file
// of its own (bases/base.cpp.in, bases/group.cpp.in); the build writes what it compiles into
// compiled_bases.inc.
#define QUENDRIX_BASE(b) std::unique_ptr<LengthJob> makeJobOfBase##b(int, int, const Natural&, const Natural&);
#define QUENDRIX_GROUP(s) \
    std::unique_ptr<LengthJob> makeJobOfGroup##s(unsigned, int, int, const Natural&, const Natural&);
#define QUENDRIX_GROUP_BASE(b, s)
#include "compiled_bases.inc"
#undef QUENDRIX_BASE
#undef QUENDRIX_GROUP
#undef QUENDRIX_GROUP_BASE

template <MakeGroupJob Group, unsigned Base>
std::unique_ptr<LengthJob> makeJobOfGroupBase(int length, int typesOf, const Natural& first, const Natural& last)
{
    return Group(Base, length, typesOf, first, last);
}

/// By base; null for a base this build leaves out.
const std::array<MakeJob, MaxBase + 1>& baseJobs()
{
    static const std::array<MakeJob, MaxBase + 1> table = [] {
        std::array<MakeJob, MaxBase + 1> all{};
#define QUENDRIX_BASE(b) all[b] = makeJobOfBase##b;
#define QUENDRIX_GROUP(s)
#define QUENDRIX_GROUP_BASE(b, s) all[b] = makeJobOfGroupBase<makeJobOfGroup##s, b>;
#include "compiled_bases.inc"
#undef QUENDRIX_BASE
#undef QUENDRIX_GROUP
#undef QUENDRIX_GROUP_BASE
        return all;
    }();
    return table;
}

}  // namespace jobs

namespace {

void checkBaseAndLength(unsigned base, int length)
{
    if (base < MinBase || base > MaxBase)
        throw std::invalid_argument("base " + std::to_string(base) + " outside 2..36");
    if (!isBaseCompiled(base))
        throw std::invalid_argument("base " + std::to_string(base) + " is not compiled into this build");
    if (length < 1 || length > longestLength(base))
        throw std::invalid_argument("length " + std::to_string(length) + " outside 1.." +
                                    std::to_string(longestLength(base)) + " for base " + std::to_string(base));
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
    if (base < MinBase || base > MaxBase) throw std::invalid_argument("base outside 2..36");
    static const std::array<int, MaxBase + 1> lengths = [] {
        std::array<int, MaxBase + 1> all{};
        for (unsigned b = MinBase; b <= MaxBase; ++b) {
            // n * (b - 1)^n / b^(n - 1) grows while n < b - 1 and shrinks after, so the longest
            // length is the last n before it drops below 1 for good.
            int longest = 1;
            Natural sumPower = b - 1;  // (b - 1)^n
            Natural numberPower = 1;   // b^(n - 1)
            for (int n = 1; n <= static_cast<int>(b) || longest == n - 1; ++n) {
                if (Natural(n) * sumPower >= numberPower) longest = n;
                sumPower *= b - 1;
                numberPower *= b;
            }
            all[b] = longest;
        }
        return all;
    }();
    return lengths[base];
}

bool isBaseCompiled(unsigned base) { return base <= MaxBase && jobs::baseJobs()[base] != nullptr; }

std::unique_ptr<LengthJob> makeLengthJob(unsigned base, int length, const Natural& first, const Natural& last,
                                         int typesOf)
{
    checkBaseAndLength(base, length);
    if (typesOf == 0) typesOf = length;
    if (typesOf < length || typesOf > longestLength(base))
        throw std::invalid_argument("the types of length " + std::to_string(typesOf) + " cannot search length " +
                                    std::to_string(length));
    return jobs::baseJobs()[base](length, typesOf, first, last);
}

namespace {

/// A subtree with fewer digit multisets than this runs whole at the end of a descent: its run
/// costs about what the levels above it do.
constexpr double SmallSubtreeMultisets = 1e5;

}  // namespace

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
