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

namespace {

/// narcissisticByMultisets() in sums of type Sum, which must hold length * (base - 1)^length.
template <typename Sum>
std::vector<Natural> narcissisticByMultisetsIn(unsigned base, int length)
{
    std::vector<Sum> powers(base);
    for (unsigned d = 0; d < base; ++d) {
        powers[d] = d == 0 ? 0 : 1;
        for (int i = 0; i < length; ++i) powers[d] *= d;
    }
    Sum lowest = 1;  // base^(length - 1)
    for (int i = 1; i < length; ++i) lowest *= base;
    std::vector<int> counts(base);  // of the multiset
    std::vector<int> seen(base);    // of the sum's digits
    std::vector<unsigned> digits(static_cast<std::size_t>(length));
    std::vector<Natural> found;
    // Every multiset once, as its digits in descending order: each place takes a digit no larger
    // than the one before.
    const auto walk = [&](const auto& self, int place, unsigned largest, Sum sum) -> void {
        if (place == length) {
            // A sum of more digits, or of fewer (but the single digit 0), has other digits.
            if (!(length == 1 || sum >= lowest)) return;
            Sum rest = sum;
            for (unsigned& digit : digits) {
                digit = static_cast<unsigned>(rest % base);
                rest /= base;
            }
            if (rest != 0) return;
            // Both count `length` digits: those of the sum suffice.
            for (const unsigned digit : digits) ++seen[digit];
            const bool same = std::all_of(digits.begin(), digits.end(),
                                          [&](unsigned digit) { return seen[digit] == counts[digit]; });
            for (const unsigned digit : digits) seen[digit] = 0;
            if (same)
                found.push_back((Natural(static_cast<std::uint64_t>(UInt128{sum} >> 64)) << 64) |
                                Natural(static_cast<std::uint64_t>(sum)));
            return;
        }
        for (unsigned digit = 0; digit <= largest; ++digit) {
            ++counts[digit];
            self(self, place + 1, digit, sum + powers[digit]);
            --counts[digit];
        }
    };
    walk(walk, 0, base - 1, 0);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::vector<Natural> narcissisticByMultisets(unsigned base, int length)
{
    // length * base^length below 2^63: every sum and every number of the length fits 64 bits.
    UInt128 bound = static_cast<UInt128>(length);
    for (int i = 0; i < length && bound < (UInt128{1} << 64); ++i) bound *= base;
    return bound < (UInt128{1} << 63) ? narcissisticByMultisetsIn<std::uint64_t>(base, length)
                                      : narcissisticByMultisetsIn<UInt128>(base, length);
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
