#pragma once

#include <string>
#include <vector>

#include "engine/numbers.h"
#include "run/range_scan.h"

namespace quendrix::testing {

/// The definition of a narcissistic number in a base, computed directly in exact arithmetic: the
/// number's digits, each raised to their count, add up to it.
inline bool isNarcissistic(const Natural& number, unsigned base)
{
    std::vector<unsigned> digits;
    Natural rest = number;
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

/// The same in base ten.
inline bool isNarcissistic(const WideNumber& number) { return isNarcissistic(Natural(number), 10); }

inline Wide pow10(int n)
{
    Wide value = 1;
    while (n-- > 0) value *= 10;
    return value;
}

/// Decimal text of a wide value, with a leading "-" when negative.
inline std::string wideText(Wide value)
{
    std::string text;
    const bool negative = value < 0;
    do {
        const int digit = static_cast<int>(value % 10);
        text.push_back(static_cast<char>('0' + (digit < 0 ? -digit : digit)));
        value /= 10;
    } while (value != 0);
    if (negative) text.push_back('-');
    return {text.rbegin(), text.rend()};
}

}  // namespace quendrix::testing
