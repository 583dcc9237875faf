#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/numbers.h"

// Fixed-width numbers of 256 bits for the tests of base ten: every decimal number up to 76 digits
// and every sum of its digit powers.

namespace quendrix::testing {

using WideNumber = FixedNumber<256>;

/// 10^exponent as a wide number.
inline WideNumber wideTenToThe(int exponent)
{
    WideNumber power = 1;
    for (int i = 0; i < exponent; ++i) power *= 10U;
    return power;
}

/// Reads a number written with decimal digits only; nullopt for anything else or for a value
/// that does not fit the type.
template <typename Number>
std::optional<Number> parseDecimal(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    Number value = 0;
    const Number limit = ~Number(0) / 10;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<unsigned>(c - '0');
        if (value > limit || (value == limit && digit > static_cast<unsigned>(~Number(0) % 10))) return std::nullopt;
        value = value * 10U + digit;
    }
    return value;
}

/// The decimal digits of a number, without leading zeros.
template <typename Number>
std::string decimalText(Number value)
{
    std::string text;
    do {
        text.push_back(static_cast<char>('0' + static_cast<unsigned>(value % 10U)));
        value /= 10U;
    } while (value != 0);
    return {text.rbegin(), text.rend()};
}

}  // namespace quendrix::testing
