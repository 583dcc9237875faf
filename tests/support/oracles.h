#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/numbers.h"
#include "window/run/run_range.h"

// The tests' own answers, computed from the definition without the engine's pruning: what the
// engine's searches are checked against.

namespace quendrix::testing {

/// Whether the number equals the sum of its digits in `base`, each raised to the number of its
/// digits, in exact arithmetic.
bool isNarcissistic(const Natural& number, unsigned base);

/// Every narcissistic number in [first, end) of `base`, ascending, found by adding up each
/// candidate's digit powers in turn. Numbers below 10^19 in base ten, or below 2^63 in any base.
std::vector<std::uint64_t> narcissisticByEnumeration(unsigned base, std::uint64_t first, std::uint64_t end);

/// Every narcissistic number of `length` digits in `base`, ascending, found by a plain walk of
/// every multiset of `length` digits, each of whose sums of powers is written in the base and its
/// digits compared with the multiset: no pruning at all. Sums below 2^128.
std::vector<Natural> narcissisticByMultisets(unsigned base, int length);

/// The window's scan done by that enumeration: the reference the fast scan is checked against,
/// with the same contract (see scan()).
ScanResult scanEachCandidate(const SearchRange& range, const ResultSink& sink);

inline Wide pow10(int n)
{
    Wide value = 1;
    while (n-- > 0) value *= 10;
    return value;
}

/// Decimal text of a wide value, with a leading "-" when negative.
std::string wideText(Wide value);

}  // namespace quendrix::testing
