#include "engine/anybase/length_job.h"

#include <array>
#include <stdexcept>
#include <string>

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

}  // namespace quendrix
