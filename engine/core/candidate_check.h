#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/length_tables.h"

namespace quendrix {

/// The exact test at the end of a walk (see LengthWalk): once only ones and zeros are left to
/// choose, every candidate is the exact sum of the chosen digits' powers plus its number of ones,
/// and a hit is a candidate within [first, last] whose digits are the chosen multiset. The sums are
/// formed in Number, or in limbs of base digits where the tables say SumsInLimbs.
template <typename BaseT, typename Number, int HeadWords, typename Counts>
class CandidateCheck {
    using Tables = LengthTables<BaseT, Number, HeadWords, Counts>;
    static constexpr bool Fixed = BaseT::IsFixed;
    static constexpr unsigned LargestBase = BaseT::Largest;
    using Exact = typename Tables::Exact;
    using Limbs = typename Tables::Limbs;
    using LimbValue = typename Tables::LimbValue;

public:
    /// The test of the candidates within [first, last] with the tables, which must outlive it.
    CandidateCheck(const Tables& tables, const Number& first, const Number& last)
        : tables_(&tables),
          first_(first),
          last_(last),
          firstLimbs_(tables.limbsOf(first)),
          lastLimbs_(tables.limbsOf(last))
    {
    }

    /// Appends to `hits` every candidate of the last choice that is a hit: `chosen` counts the
    /// digits from two up, `remaining` places are left to ones and zeros, and the head vouches for
    /// the digits from position shift + fixedFrom up, which `fixed` counts.
    void finish(const Counts& chosen, int remaining, int fixedFrom, const Counts& fixed,
                std::vector<Number>* hits) const
    {
        const Tables& t = *tables_;
        const BaseT& base = t.base();
        if constexpr (Tables::SumsInLimbs) {
            LimbValue sum{};
            for (unsigned digit = 2; digit < base.value(); ++digit)
                addLimbs(sum, t.exactLimbs(digit, static_cast<int>(chosen[digit])));
            if (lessLimbs(lastLimbs_, sum)) return;
            const bool clipped = lessLimbs(sum, firstLimbs_) ||
                                 lessLimbs(lastLimbs_, plusSmall(sum, static_cast<std::uint64_t>(remaining)));
            testCandidates(sum, clipped, chosen, remaining, fixedFrom, fixed, hits, [&] {
                if constexpr (Fixed)
                    return Limbs::template toNumber<Number>(sum);
                else
                    return t.limbs().template toNumber<Number>(sum);
            });
        } else {
            Number sum = 0;
            for (unsigned digit = 2; digit < base.value(); ++digit)
                sum = sum + t.exactMultiple(digit, static_cast<int>(chosen[digit]));
            if (last_ < sum) return;
            const bool clipped = sum < first_ || last_ < sum + Number(static_cast<std::uint64_t>(remaining));
            testCandidates(Exact::view(sum), clipped, chosen, remaining, fixedFrom, fixed, hits, [&] { return sum; });
        }
    }

private:
    /// Tests sum + ones for ones from 0 to `remaining`, given the sum's digit view. `clipped` says
    /// that some of them lie outside [first, last].
    template <typename Digits, typename SumOf>
    void testCandidates(const Digits& digits, bool clipped, const Counts& chosen, int remaining, int fixedFrom,
                        const Counts& fixed, std::vector<Number>* hits, const SumOf& sumOf) const
    {
        const int vouched = tables_->shift() + fixedFrom;
        const int onesDigits = onesDigitsOf();
        const std::uint64_t low = onesRemainder(digits[0]);
        const auto expectedWith = [&](int ones) {
            return chosen + Counts::of(1, static_cast<unsigned>(ones)) +
                   Counts::of(0, static_cast<unsigned>(remaining - ones));
        };
        if (!clipped && vouched >= onesDigits && low + static_cast<std::uint64_t>(remaining) < onesModulus()) {
            // The ones change only the lowest onesDigits digits: the others are counted once.
            const Counts above = fixed + countBetween(digits, onesDigits, vouched);
            if (!above.fitsWithin(chosen | Counts::maskBelow(2))) return;
            for (int ones = 0; ones <= remaining; ++ones) {
                if (above + countLow(low + static_cast<std::uint64_t>(ones), onesDigits) == expectedWith(ones))
                    hits->push_back(sumOf() + Number(static_cast<std::uint64_t>(ones)));
            }
            return;
        }
        const Number sum = sumOf();
        for (int ones = 0; ones <= remaining; ++ones) {
            const Number candidate = sum + Number(static_cast<std::uint64_t>(ones));
            if (candidate < first_) continue;
            if (last_ < candidate) break;
            const auto candidateDigits = plusSmall(digits, static_cast<std::uint64_t>(ones));
            if (fixed + countBetween(candidateDigits, 0, vouched) == expectedWith(ones)) hits->push_back(candidate);
        }
    }

    // The exact arithmetic: a base known when compiling has it in LimbNumbers and
    // LimbDigitTables, with constants; a base chosen at run time in the tables' RuntimeLimbs.

    void addLimbs(LimbValue& sum, const LimbValue& term) const
    {
        if constexpr (Fixed)
            Limbs::add(sum, term, tables_->sumLimbs());
        else
            tables_->limbs().add(sum, term, tables_->sumLimbs());
    }
    bool lessLimbs(const LimbValue& a, const LimbValue& b) const
    {
        if constexpr (Fixed)
            return Limbs::less(a, b);
        else
            return Limbs::less(a, b, tables_->sumLimbs());
    }
    /// A digit view plus a small amount.
    template <typename Digits>
    Digits plusSmall(const Digits& digits, std::uint64_t amount) const
    {
        if constexpr (Fixed)
            return plus<LargestBase, Exact::LimbDigits>(digits, amount);
        else
            return tables_->limbs().plus(digits, amount);
    }
    /// Digit counts of the positions [from, to) of a digit view.
    template <typename Digits>
    Counts countBetween(const Digits& digits, int from, int to) const
    {
        if constexpr (Fixed)
            return countPositions<LargestBase, Exact::LimbDigits, Counts>(digits, from, to);
        else
            return tables_->limbs().countPositions(digits, from, to);
    }
    /// Digit counts of a value written with exactly `digits` digits.
    Counts countLow(std::uint64_t value, int digits) const
    {
        if constexpr (Fixed)
            return limbDigitTables<LargestBase, Counts>.countDigits(value, digits);
        else
            return tables_->limbs().countDigits(value, digits);
    }
    int onesDigitsOf() const
    {
        if constexpr (Fixed)
            return Tables::FixedOnesDigits;
        else
            return tables_->onesDigits();
    }
    std::uint64_t onesModulus() const
    {
        if constexpr (Fixed)
            return integerPower(LargestBase, Tables::FixedOnesDigits);
        else
            return tables_->onesModulus().divisor();
    }
    std::uint64_t onesRemainder(std::uint64_t value) const
    {
        if constexpr (Fixed)
            return value % integerPower(LargestBase, Tables::FixedOnesDigits);
        else
            return tables_->onesModulus().remainder(value);
    }

    const Tables* tables_;
    Number first_;
    Number last_;
    LimbValue firstLimbs_;  ///< first_ and last_ as digit views, where sums are formed so
    LimbValue lastLimbs_;
};

}  // namespace quendrix
