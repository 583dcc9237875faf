#pragma once

#include <string>

#include "core/search_engine.h"

namespace quendrix::testing {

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
