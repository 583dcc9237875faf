/*
 * Searches [first, last] one digit length at a time, cutting each length's span to the range and
 * handing it to a search that shares tables built on the first call. Lengths stop at 19 because
 * 10^19 - 1 is the largest run of nines that 64 bits hold.
 */
#include "engine/decimal64/decimal64_search.h"

#include <algorithm>
#include <array>
#include <memory>

#include "engine/core/length_search.h"

namespace quendrix {
namespace {

using Search = LengthSearch<10, std::uint64_t, 1, SmallDigitCounts<10>>;
constexpr int LongestLength = 19;

/// The tables of every length, built once: a search then costs only its walk, which keeps
/// short searches such as one step short.
const Search::Tables& tablesFor(int length)
{
    static const auto tables = [] {
        std::array<std::shared_ptr<const Search::Tables>, LongestLength + 1> all;
        for (int n = 1; n <= LongestLength; ++n)
            all[static_cast<std::size_t>(n)] = std::make_shared<const Search::Tables>(n);
        // Entry 0 stays null, so tablesFor() takes lengths from 1 to LongestLength.
        return all;
    }();
    return *tables[static_cast<std::size_t>(length)];
}

}  // namespace

void findNarcissisticNumbers(std::uint64_t first, std::uint64_t last, std::vector<std::uint64_t>& hits)
{
    if (first > last) return;
    const std::size_t before = hits.size();
    std::uint64_t lengthFirst = 0;
    std::uint64_t lengthLast = 9;
    for (int length = 1; length <= LongestLength && lengthFirst <= last; ++length) {
        if (lengthLast >= first)
            Search(tablesFor(length), std::max(first, lengthFirst), std::min(last, lengthLast)).run(hits);
        lengthFirst = lengthLast + 1;
        lengthLast = lengthLast * 10 + 9;
    }
    // Sorts from the old end only, so what the caller already had in hits keeps its place.
    std::sort(hits.begin() + static_cast<std::ptrdiff_t>(before), hits.end());
}

}  // namespace quendrix
