#pragma once

#include <bit>
#include <cstdint>

#include "engine/core/numbers.h"

namespace quendrix {

/// Divides 64-bit numbers by a divisor from 2 to 2^32 that is known only at run time, with a
/// multiplication, two shifts and two additions instead of a division instruction (Granlund and
/// Montgomery, "Division by invariant integers using multiplication", 1994, figure 4.1).
class Divider {
public:
    constexpr explicit Divider(std::uint64_t divisor)
        : divisor_(divisor), shift_(static_cast<unsigned>(std::bit_width(divisor - 1)) - 1)
    {
        // magic = floor(2^64 * (2^l - d) / d) + 1 with l = ceil(log2 d), which fits 64 bits.
        const UInt128 twoToL = UInt128{1} << (shift_ + 1);
        magic_ = static_cast<std::uint64_t>(((twoToL - divisor) << 64) / divisor) + 1;
    }

    constexpr std::uint64_t divisor() const { return divisor_; }
    constexpr std::uint64_t quotient(std::uint64_t n) const
    {
        const auto high = static_cast<std::uint64_t>((UInt128{n} * magic_) >> 64);
        return (high + ((n - high) >> 1)) >> shift_;
    }
    constexpr std::uint64_t remainder(std::uint64_t n) const { return n - quotient(n) * divisor_; }

private:
    std::uint64_t divisor_;
    std::uint64_t magic_ = 0;
    unsigned shift_;  ///< l - 1
};

/// A base known when the program is compiled: every property is a constant, and the search of
/// one length compiles for it alone.
template <unsigned B>
struct FixedBase {
    static constexpr unsigned Smallest = B;
    static constexpr unsigned Largest = B;
    static constexpr bool IsFixed = true;

    static constexpr unsigned value() { return B; }
    static constexpr std::uint64_t quotient(std::uint64_t n) { return n / B; }
    /// n modulo B - 1.
    static constexpr unsigned belowMinusOne(unsigned n) { return n % (B - 1); }
};

/// A base from Smallest to Largest, chosen at run time: one search serves every base whose digits
/// take as many bits, where a search of each base alone would compile too long.
template <unsigned SmallestB, unsigned LargestB>
class RuntimeBase {
public:
    static_assert(SmallestB >= 3 && SmallestB <= LargestB);
    static constexpr unsigned Smallest = SmallestB;
    static constexpr unsigned Largest = LargestB;
    static constexpr bool IsFixed = false;

    explicit RuntimeBase(unsigned base) : base_(base), byBase_(base), byBaseMinusOne_(base - 1) {}

    unsigned value() const { return base_; }
    std::uint64_t quotient(std::uint64_t n) const { return byBase_.quotient(n); }
    /// n modulo base - 1.
    unsigned belowMinusOne(unsigned n) const { return static_cast<unsigned>(byBaseMinusOne_.remainder(n)); }

private:
    unsigned base_;
    Divider byBase_;
    Divider byBaseMinusOne_;
};

}  // namespace quendrix
