/*
 * Splits [first, last] into one stretch per digit count, searches each and appends the hits to the
 * caller's vector.
 */
#include "core/multiset_search.h"

#include <algorithm>

#include "core/narcissistic_search.h"

namespace quendrix {

void findNarcissisticNumbers(std::uint64_t first, std::uint64_t last, std::vector<std::uint64_t>& hits)
{
    if (first > last) return;
    const std::size_t before = hits.size();
    const std::uint64_t lengthLimit = 9'999'999'999'999'999'999ULL;
    std::uint64_t lengthFirst = 0;
    std::uint64_t lengthLast = 9;
    for (int length = 1; lengthFirst <= last; ++length) {
        if (lengthLast >= first)
            LengthSearch<std::uint64_t, 1, SmallDigitCounts>(length, std::max(first, lengthFirst), std::min(last, lengthLast)).run(hits);
        // Stops after nineteen digits, since lengthLast * 10 + 9 would then overflow 64 bits.
        if (lengthLast == lengthLimit) break;
        lengthFirst = lengthLast + 1;
        lengthLast = lengthLast * 10 + 9;
    }
    // Sorts only what this call appended; earlier entries keep their places.
    std::sort(hits.begin() + static_cast<std::ptrdiff_t>(before), hits.end());
}

}  // namespace quendrix
