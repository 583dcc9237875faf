#pragma once

#include <boost/multiprecision/cpp_int.hpp>

#include <cstdint>

#include "engine/core/log2_table.h"

namespace quendrix {

__extension__ typedef unsigned __int128 UInt128;

/// Unsigned integers of a fixed number of bits.
template <unsigned Bits>
using FixedNumber = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<
    Bits, Bits, boost::multiprecision::unsigned_magnitude, boost::multiprecision::unchecked, void>>;

/// Natural numbers of any size: bounds and hits of every base.
using Natural = boost::multiprecision::cpp_int;

/// log2 n of an integer n from 1 to 2048, as GCC folds it in a constant expression: the same with
/// every compiler, in constant expressions and at run time.
constexpr double log2Of(unsigned n) { return Log2OfInteger[n]; }

/// The longest numbers in `base` that `bits` bits hold together with every sum of their digit
/// powers (n * (base - 1)^n), with a bit to spare for rounding in the estimate.
constexpr int longestSumLength(unsigned base, unsigned bits)
{
    int length = 0;
    for (;;) {
        const int next = length + 1;
        const double numberBits = next * log2Of(base);
        const double sumBits = log2Of(static_cast<unsigned>(next)) + next * log2Of(base - 1 > 1 ? base - 1 : 1);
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

/// The most digits of a base below 2^64 (19 in base ten).
constexpr int digitsBelowTwoTo64(unsigned base)
{
    int digits = 0;
    for (std::uint64_t power = 1; power <= ~std::uint64_t{0} / base; power *= base) ++digits;
    return digits;
}

}  // namespace quendrix
