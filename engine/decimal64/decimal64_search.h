#pragma once

#include <cstdint>
#include <vector>

namespace quendrix {

/// Appends to hits, in ascending order, every narcissistic number in [first, last] (inclusive;
/// last below 10^19). A number of n digits is narcissistic exactly when its digits are the
/// multiset whose n-th powers add up to it, so the search walks digit multisets instead of
/// numbers and prunes every multiset whose sums cannot land in the range or whose forced
/// leading digits do not belong to it.
void findNarcissisticNumbers(std::uint64_t first, std::uint64_t last, std::vector<std::uint64_t>& hits);

}  // namespace quendrix
