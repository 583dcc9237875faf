#pragma once

#include <boost/multiprecision/cpp_int.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendrix {

__extension__ typedef unsigned __int128 UInt128;

/// Unsigned integers of a fixed number of bits.
template <unsigned Bits>
using FixedNumber = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<
    Bits, Bits, boost::multiprecision::unsigned_magnitude, boost::multiprecision::unchecked, void>>;

/// 256 bits: every decimal number up to 76 digits and every sum of its digit powers.
using WideNumber = FixedNumber<256>;

/// Natural numbers of any size: bounds and hits of every base.
using Natural = boost::multiprecision::cpp_int;

/// The longest numbers in `base` that `bits` bits hold together with every sum of their digit
/// powers (n * (base - 1)^n), with a bit to spare for rounding in the estimate.
constexpr int longestSumLength(unsigned base, unsigned bits)
{
    int length = 0;
    for (;;) {
        const int next = length + 1;
        const double numberBits = next * __builtin_log2(base);
        const double sumBits = __builtin_log2(next) + next * __builtin_log2(base - 1 > 1 ? base - 1 : 1);
        if (numberBits > bits - 1.0 || sumBits > bits - 1.0) return length;
        length = next;
    }
}

/// base^exponent; it must fit 64 bits.
constexpr std::uint64_t integerPower(unsigned base, int exponent)
{
    std::uint64_t power = 1;
    for (int i = 0; i < exponent; ++i) power *= base;
    return power;
}

/// 10^exponent as a wide number.
inline WideNumber wideTenToThe(int exponent)
{
    WideNumber power = 1;
    for (int i = 0; i < exponent; ++i) power *= 10U;
    return power;
}

/// The most digits of a base below 2^64 (19 in base ten).
constexpr int digitsBelowTwoTo64(unsigned base)
{
    int digits = 0;
    for (std::uint64_t power = 1; power <= ~std::uint64_t{0} / base; power *= base) ++digits;
    return digits;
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

}  // namespace quendrix
