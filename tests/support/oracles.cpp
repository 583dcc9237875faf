/*
 * Computes reference answers for the tests by adding up digit powers. isNarcissistic checks a
 * single number in exact arithmetic, while narcissisticByEnumeration walks a range and updates the
 * digits in place. scanEachCandidate wraps that walk in base ten and passes each hit to a sink as
 * text.
 */
#include "support/oracles.h"

#include <algorithm>

namespace quendrix::testing {

bool isNarcissistic(const Natural& number, unsigned base)
{
    std::vector<unsigned> digits;
    Natural rest = number;
    // The body runs once even for 0, which therefore has one digit; 0^1 is 0, so 0 counts as
    // narcissistic.
    do {
        digits.push_back(static_cast<unsigned>(rest % base));
        rest /= base;
    } while (rest != 0);
    Natural sum = 0;
    for (const unsigned digit : digits) {
        Natural power = 1;
        for (std::size_t i = 0; i < digits.size(); ++i) power *= digit;
        sum += power;
    }
    return sum == number;
}

std::vector<std::uint64_t> narcissisticByEnumeration(unsigned base, std::uint64_t first, std::uint64_t end)
{
    std::vector<std::uint64_t> found;
    if (first >= end) return found;
    // The candidate's digits, least significant first, carried from one candidate to the next.
    std::vector<unsigned> digits;
    for (std::uint64_t rest = first;; rest /= base) {
        digits.push_back(static_cast<unsigned>(rest % base));
        if (rest < base) break;
    }
    std::vector<UInt128> powers(base);
    // Must run again whenever the digit count changes, since that count is the exponent.
    const auto preparePowers = [&] {
        for (unsigned d = 0; d < base; ++d) {
            UInt128 power = d == 0 ? 0 : 1;
            for (std::size_t i = 0; i < digits.size(); ++i) power *= d;
            powers[d] = power;
        }
    };
    preparePowers();
    for (std::uint64_t candidate = first; candidate < end; ++candidate) {
        // A sum that passes the candidate can stop early; sums stay below 2^64 + 2^64.
        UInt128 sum = 0;
        for (std::size_t i = digits.size(); i-- > 0 && sum <= candidate;) sum += powers[digits[i]];
        if (sum == candidate) found.push_back(candidate);

        // Adds one like an odometer: 199 is held as 9, 9, 1 and becomes 0, 0, 2.
        std::size_t position = 0;
        while (position < digits.size() && digits[position] == base - 1) digits[position++] = 0;
        if (position < digits.size()) {
            ++digits[position];
        } else {
            // 999 becomes 0, 0, 0 and gains a 1, giving 1000; the exponent goes from 3 to 4.
            digits.push_back(1);
            preparePowers();
        }
    }
    return found;
}

ScanResult scanEachCandidate(const SearchRange& range, const ResultSink& sink)
{
    ScanResult result;
    result.handedBack = range.start;
    if (range.start >= range.end) return result;
    if (range.start < 0) throw RunError("'-' ist kein gültiger Integerwert");
    for (const std::uint64_t hit : narcissisticByEnumeration(10, static_cast<std::uint64_t>(range.start),
                                                             static_cast<std::uint64_t>(range.end))) {
        sink(std::to_string(hit));
        ++result.foundCount;
    }
    result.handedBack = range.end;
    return result;
}

std::string wideText(Wide value)
{
    std::string text;
    const bool negative = value < 0;
    do {
        const int digit = static_cast<int>(value % 10);
        // The remainder of a negative value is negative or zero, so each digit is turned positive
        // on its own and the whole value is never negated. -45 gives 5, 4, then the sign.
        text.push_back(static_cast<char>('0' + (digit < 0 ? -digit : digit)));
        value /= 10;
    } while (value != 0);
    if (negative) text.push_back('-');
    return {text.rbegin(), text.rend()};
}

}  // namespace quendrix::testing
