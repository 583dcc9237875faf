#pragma once

#include <string>

#include "engine/numbers.h"
#include "run/range_scan.h"

namespace quendrix::testing {

/// The definition of a narcissistic number, computed directly in 256 bits.
inline bool isNarcissistic(const WideNumber& number)
{
    const std::string text = decimalText(number);
    WideNumber sum = 0;
    for (const char c : text) {
        WideNumber power = 1;
        for (std::size_t i = 0; i < text.size(); ++i) power *= static_cast<unsigned>(c - '0');
        sum += power;
    }
    return sum == number;
}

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
