#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "engine/core/digit_base.h"
#include "engine/core/digit_counts.h"
#include "engine/core/numbers.h"

namespace quendrix {

/// Digit counts of 64-bit limbs in a base: the powers of the base and the counts of every
/// group of three digits.
template <unsigned Base, typename Counts>
struct LimbDigitTables {
    // Groups of three digits while their table stays small.
    static constexpr int GroupDigits = Base <= 16 ? 3 : 1;
    static constexpr unsigned GroupSize = GroupDigits == 3 ? Base * Base * Base : Base;

    std::array<std::uint64_t, 65> powers{};  ///< Base^t while it fits 64 bits
    std::array<Counts, GroupSize> groups{};

    constexpr LimbDigitTables()
    {
        std::uint64_t power = 1;
        for (std::size_t t = 0; t < powers.size(); ++t) {
            powers[t] = power;
            if (power > ~std::uint64_t{0} / Base) break;
            power *= Base;
        }
        for (unsigned v = 0; v < GroupSize; ++v)
            for (unsigned rest = v, i = 0; i < static_cast<unsigned>(GroupDigits); ++i, rest /= Base)
                groups[v] += Counts::of(rest % Base);
    }

    /// Digit counts of value written with exactly `digits` digits, leading zeros included.
    constexpr Counts countDigits(std::uint64_t value, int digits) const
    {
        Counts counts;
        for (; digits >= GroupDigits; digits -= GroupDigits, value /= GroupSize) counts += groups[value % GroupSize];
        if (digits > 0) counts += groups[value] - Counts::of(0, static_cast<unsigned>(GroupDigits - digits));
        return counts;
    }
};

template <unsigned Base, typename Counts>
inline constexpr LimbDigitTables<Base, Counts> limbDigitTables{};

/// How the search reads the exact digits of a number type: as a few limbs of LimbDigits digits
/// each, least significant first (its digit view). MaxLength is the longest number whose sums
/// of digit powers the type holds.
template <typename Number, unsigned Base>
struct NumberDigits;

/// 64-bit numbers are one limb. The largest sums of digit powers of the longest numbers pass
/// 2^64; additions saturate, which no sum the search keeps ever reaches.
template <unsigned Base>
struct NumberDigits<std::uint64_t, Base> {
    static constexpr int LimbDigits = digitsBelowTwoTo64(Base);  // values below Base^LimbDigits
    static constexpr int MaxLength = LimbDigits;
    using View = std::array<std::uint64_t, 1>;

    static View view(std::uint64_t value) { return {value}; }
    static std::uint64_t addCapped(std::uint64_t a, std::uint64_t b)
    {
        std::uint64_t sum = 0;
        return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
    }
};

/// 128-bit numbers below Base^(2 * LimbDigits) are two limbs, split by one division.
template <unsigned Base>
struct NumberDigits<UInt128, Base> {
    static constexpr int LimbDigits = digitsBelowTwoTo64(Base);
    static constexpr int MaxLength = std::min(2 * LimbDigits, longestSumLength(Base, 128));
    static constexpr std::uint64_t LimbModulus = integerPower(Base, LimbDigits);
    using View = std::array<std::uint64_t, 2>;

    static View view(UInt128 value)
    {
#if defined(__x86_64__)
        // The quotient fits 64 bits, so one hardware division gives quotient and remainder.
        std::uint64_t quotient = 0;
        std::uint64_t remainder = 0;
        asm("divq %4"
            : "=a"(quotient), "=d"(remainder)
            : "a"(static_cast<std::uint64_t>(value)), "d"(static_cast<std::uint64_t>(value >> 64)), "rm"(LimbModulus)
            : "cc");
        return {remainder, quotient};
#else
        return {static_cast<std::uint64_t>(value % LimbModulus), static_cast<std::uint64_t>(value / LimbModulus)};
#endif
    }
    static UInt128 addCapped(UInt128 a, UInt128 b) { return a + b; }
};

/// Wide numbers are split into limbs by division; only final candidates need it. They hold
/// every number of MaxLength digits and every sum of its digit powers.
template <unsigned Bits, unsigned Base>
struct NumberDigits<FixedNumber<Bits>, Base> {
    static constexpr int LimbDigits = digitsBelowTwoTo64(Base);
    static constexpr int Limbs = (Bits + 63) / 64;
    static constexpr int MaxLength = longestSumLength(Base, Bits);
    static constexpr std::uint64_t LimbModulus = integerPower(Base, LimbDigits);
    using View = std::array<std::uint64_t, (MaxLength + LimbDigits - 1) / LimbDigits>;

    static View view(const FixedNumber<Bits>& value)
    {
        View limbs{};
        FixedNumber<Bits> rest = value;
        for (auto& limb : limbs) {
            if (rest == 0) break;
            limb = static_cast<std::uint64_t>(rest % LimbModulus);
            rest /= LimbModulus;
        }
        return limbs;
    }
    static FixedNumber<Bits> addCapped(const FixedNumber<Bits>& a, const FixedNumber<Bits>& b) { return a + b; }
};

/// Digit counts of the positions [from, to) of a digit view.
template <unsigned Base, int LimbDigits, typename Counts, std::size_t Limbs>
Counts countPositions(const std::array<std::uint64_t, Limbs>& view, int from, int to)
{
    constexpr const LimbDigitTables<Base, Counts>& tables = limbDigitTables<Base, Counts>;
    Counts counts;
    for (int limb = from / LimbDigits; limb * LimbDigits < to; ++limb) {
        const int lowest = std::max(from - limb * LimbDigits, 0);
        const int width = std::min(to - limb * LimbDigits, LimbDigits) - lowest;
        std::uint64_t digits = view[static_cast<std::size_t>(limb)] / tables.powers[static_cast<std::size_t>(lowest)];
        if (lowest + width < LimbDigits) digits %= tables.powers[static_cast<std::size_t>(width)];
        counts += tables.countDigits(digits, width);
    }
    return counts;
}

/// A digit view plus a small amount.
template <unsigned Base, int LimbDigits, std::size_t Limbs>
std::array<std::uint64_t, Limbs> plus(std::array<std::uint64_t, Limbs> view, std::uint64_t amount)
{
    constexpr std::uint64_t Modulus = integerPower(Base, LimbDigits);
    for (std::size_t limb = 0; limb < Limbs && amount != 0; ++limb) {
        view[limb] += amount;
        amount = view[limb] >= Modulus ? 1 : 0;
        if (amount != 0) view[limb] -= Modulus;
    }
    return view;
}

/// Numbers held as a digit view of Limbs limbs, which add without dividing: the exact sums of
/// wide numbers, whose digits are counted, are formed this way.
template <unsigned Base, int LimbDigits, std::size_t Limbs>
struct LimbNumbers {
    using Value = std::array<std::uint64_t, Limbs>;
    static constexpr std::uint64_t Modulus = integerPower(Base, LimbDigits);

    /// sum += term over the lowest `limbs` limbs; the sum must fit them.
    static void add(Value& sum, const Value& term, std::size_t limbs)
    {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < limbs; ++i) {
            // Both limbs are below Modulus, which may exceed 2^63: a wrapped sum also carries.
            std::uint64_t limb = 0;
            const bool wrapped = __builtin_add_overflow(sum[i], term[i] + carry, &limb);
            carry = wrapped || limb >= Modulus ? 1 : 0;
            sum[i] = limb - carry * Modulus;
        }
    }

    static bool less(const Value& a, const Value& b)
    {
        for (std::size_t i = Limbs; i-- > 0;)
            if (a[i] != b[i]) return a[i] < b[i];
        return false;
    }

    /// The view of a number that fits Limbs limbs.
    template <typename Number>
    static Value of(Number value)
    {
        Value limbs{};
        for (auto& limb : limbs) {
            limb = static_cast<std::uint64_t>(value % Modulus);
            value /= Modulus;
        }
        return limbs;
    }

    template <typename Number>
    static Number toNumber(const Value& limbs)
    {
        Number value = 0;
        for (std::size_t i = Limbs; i-- > 0;) value = value * Modulus + limbs[i];
        return value;
    }
};

/// The exact sums of a base chosen at run time, held as Limbs limbs of digits() base digits each,
/// least significant first, as LimbNumbers holds those of a base known when the program is
/// compiled. Digits are counted one at a time, with the divisions by the base done by Divider.
template <typename BaseT, typename Counts, std::size_t Limbs>
class RuntimeLimbs {
public:
    using Value = std::array<std::uint64_t, Limbs>;

    explicit RuntimeLimbs(const BaseT& base)
        : base_(base), digits_(digitsBelowTwoTo64(base.value())), modulus_(integerPower(base.value(), digits_))
    {
        std::uint64_t power = 1;
        for (std::size_t t = 0; t < powers_.size(); ++t) {
            powers_[t] = power;
            if (power > ~std::uint64_t{0} / base.value()) break;
            power *= base.value();
        }
        for (unsigned d = 0; d < base.value(); ++d) singles_[d] = Counts::of(d);
    }

    /// Base digits a limb holds.
    int digits() const { return digits_; }

    /// sum += term over the lowest `limbs` limbs; the sum must fit them.
    void add(Value& sum, const Value& term, std::size_t limbs) const
    {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < limbs; ++i) {
            std::uint64_t limb = 0;
            const bool wrapped = __builtin_add_overflow(sum[i], term[i] + carry, &limb);
            carry = wrapped || limb >= modulus_ ? 1 : 0;
            sum[i] = limb - carry * modulus_;
        }
    }

    /// a < b, comparing the lowest `limbs` limbs; the limbs above must be zero in both.
    static bool less(const Value& a, const Value& b, std::size_t limbs)
    {
        for (std::size_t i = limbs; i-- > 0;)
            if (a[i] != b[i]) return a[i] < b[i];
        return false;
    }

    /// The value plus a small amount.
    Value plus(Value value, std::uint64_t amount) const
    {
        for (std::size_t limb = 0; limb < Limbs && amount != 0; ++limb) {
            value[limb] += amount;
            amount = value[limb] >= modulus_ ? 1 : 0;
            if (amount != 0) value[limb] -= modulus_;
        }
        return value;
    }

    /// Digit counts of `value` written with exactly `digits` digits, leading zeros included.
    Counts countDigits(std::uint64_t value, int digits) const
    {
        Counts counts;
        for (; digits > 0; --digits) {
            const std::uint64_t quotient = base_.quotient(value);
            counts += singles_[value - quotient * base_.value()];
            value = quotient;
        }
        return counts;
    }

    /// Digit counts of the positions [from, to) of a value.
    Counts countPositions(const Value& value, int from, int to) const
    {
        Counts counts;
        for (int limb = from / digits_; limb * digits_ < to; ++limb) {
            const int lowest = std::max(from - limb * digits_, 0);
            const int width = std::min(to - limb * digits_, digits_) - lowest;
            std::uint64_t digits = value[static_cast<std::size_t>(limb)] / powers_[static_cast<std::size_t>(lowest)];
            if (lowest + width < digits_) digits %= powers_[static_cast<std::size_t>(width)];
            counts += countDigits(digits, width);
        }
        return counts;
    }

    template <typename Number>
    Value of(Number value) const
    {
        Value limbs{};
        for (auto& limb : limbs) {
            limb = static_cast<std::uint64_t>(value % modulus_);
            value /= modulus_;
        }
        return limbs;
    }

    template <typename Number>
    Number toNumber(const Value& limbs) const
    {
        Number value = 0;
        for (std::size_t i = Limbs; i-- > 0;) value = value * modulus_ + limbs[i];
        return value;
    }

private:
    BaseT base_;
    int digits_;
    std::uint64_t modulus_;                   ///< base^digits_
    std::array<std::uint64_t, 65> powers_{};  ///< base^t while it fits 64 bits
    std::array<Counts, 64> singles_{};        ///< one of each digit
};

}  // namespace quendrix
