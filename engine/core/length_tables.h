#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "engine/core/digit_base.h"
#include "engine/core/digit_counts.h"
#include "engine/core/number_digits.h"
#include "engine/core/packed_digits.h"

namespace quendrix {

/// The leading digits a head of the length needs. The digits that decide between the sums of the
/// digits from two up are about length * (1 - log_base 2), and one more digit holds sums that pass
/// the longest number. A head a word short of that, but of at least MinShortHead digits, prunes
/// nearly as well (the exact test at the end rejects the few choices it no longer tells apart) and
/// every choice costs a word less (9 % less time at base 14, 68 digits). Narrower heads let through
/// so many choices that the exact tests dominate. So do heads that no longer hold the leading two
/// digits of 3^length, where the counts of the twos and threes go untold.
constexpr int headDigitsNeeded(unsigned base, int length)
{
    constexpr int MinShortHead = 47;
    const int digitsPerWord = 64 / packedDigitBits(base);
    const int deciding = static_cast<int>(length * (1 - 1 / log2Of(base))) + 2;
    const int threes = static_cast<int>(length * (1 - log2Of(3) / log2Of(base))) + 2;
    return std::max({std::min(deciding, MinShortHead), deciding - digitsPerWord, threes});
}

/// The tables of one length of the search (see BasicLengthSearch), which every search of that
/// length can share: the multiples of each digit's power, exact and in the head, the most that
/// the places left can add, and the residues that the smaller digits can make up.
///
/// The head of a number is its leading digits, packed into HeadWords 64-bit words (Head), where
/// adding and finding the shared leading digits cost a few word operations. When the numbers are
/// longer than the head, the head holds them divided by base^shift(), rounded down, and the reaches
/// are widened by the rounding, so that the head's intervals still hold every reachable sum. Exact
/// sums are in Number, or in limbs of base digits (LimbValue) where SumsInLimbs.
template <typename BaseT, typename Number, int HeadWords, typename Counts>
class LengthTables {
    static constexpr bool Fixed = BaseT::IsFixed;
    /// The largest base the tables serve: the size of every table by digit.
    static constexpr unsigned LargestBase = BaseT::Largest;
    static_assert(BaseT::Smallest >= 2 && LargestBase <= Counts::MaxBase);

public:
    using Exact = NumberDigits<Number, BaseT::Smallest>;
    using Head = BasicPackedDigits<BaseT, HeadWords>;
    /// Wide numbers are summed at the last choice as digit views, which spares dividing every
    /// sum into limbs to count its digits; narrow ones take one division or none.
    static constexpr bool SumsInLimbs = !Fixed ||
                                        (!std::is_same_v<Number, std::uint64_t> && !std::is_same_v<Number, UInt128>);

private:
    /// Exact sums of digit powers, for building the tables.
    using Wide = BasicPackedDigits<BaseT, (Exact::MaxLength + 2 + Head::DigitsPerWord - 1) / Head::DigitsPerWord>;
    /// The fewest digits a limb holds, those of the largest base.
    static constexpr int LimbDigitsAtLeast = digitsBelowTwoTo64(LargestBase);
    static constexpr std::size_t LimbCount = static_cast<std::size_t>(Exact::MaxLength + 2 + LimbDigitsAtLeast - 1) /
                                             LimbDigitsAtLeast;

public:
    /// The arithmetic of exact sums in limbs: a base known when compiling has it in LimbNumbers,
    /// with constants; a base chosen at run time in the tables' RuntimeLimbs.
    using Limbs = std::conditional_t<Fixed, LimbNumbers<LargestBase, LimbDigitsAtLeast, LimbCount>,
                                     RuntimeLimbs<BaseT, Counts, LimbCount>>;
    using LimbValue = std::array<std::uint64_t, LimbCount>;
    /// A set of residues modulo base - 1, one bit each.
    using Residues = std::conditional_t<(LargestBase - 1 < 32), std::uint32_t, std::uint64_t>;
    static_assert(LargestBase - 1 <= 64);

    /// The most digits a head holds: one digit of it stays free for sums that pass the longest
    /// number.
    static constexpr int HeadDigits = Head::Capacity - 1;

    /// The digits that the head of a length holds. Heads of three words or more hold only those
    /// that headDigitsNeeded() asks for, although more would fit: digits below those seldom prune,
    /// and the walk drops the head's low words only once every digit above them is settled, so
    /// each of them would keep a word in most choices (up to 13 % less time than full heads at base
    /// 15). Heads of one and two words stay full, as do base ten's up to 42 digits and the window
    /// program's search.
    static int headDigitsFor(int length, const BaseT& base = BaseT())
    {
        if constexpr (HeadWords < 3)
            return HeadDigits;
        else
            return std::min(HeadDigits, headDigitsNeeded(base.value(), length));
    }

    /// The longest numbers the number and count types serve in their smallest base.
    static constexpr int MaxLength = std::min<int>(Exact::MaxLength, Counts::MaxCount);
    /// The same in `base`.
    static int maxLengthIn([[maybe_unused]] unsigned base)
    {
        if constexpr (Fixed)
            return MaxLength;
        else
            return std::min<int>(longestSumLength(base, std::numeric_limits<Number>::digits), Counts::MaxCount);
    }

private:
    /// See onesDigits().
    static constexpr int onesDigitsFor(unsigned base, int limbDigits)
    {
        int digits = 1;
        while (integerPower(base, digits) <= static_cast<std::uint64_t>(MaxLength)) ++digits;
        const int groupDigits = base <= 16 ? 3 : 1;  // LimbDigitTables::GroupDigits
        return std::min(std::max(digits, groupDigits), limbDigits);
    }

public:
    /// onesDigits() of a base known when compiling.
    static constexpr int FixedOnesDigits = Fixed ? onesDigitsFor(LargestBase, Exact::LimbDigits) : 0;

    /// The tables of a head of headDigitsFor(length) digits.
    explicit LengthTables(int length, const BaseT& base = BaseT())
        : LengthTables(length, headDigitsFor(length, base), base)
    {
    }
    /// The tables of a head of `headDigits` leading digits, at most HeadDigits.
    LengthTables(int length, int headDigits, const BaseT& base = BaseT());
    LengthTables(const LengthTables&) = delete;
    LengthTables& operator=(const LengthTables&) = delete;

    int length() const { return length_; }
    const BaseT& base() const { return base_; }
    /// The head holds the digits from this position up.
    int shift() const { return shift_; }
    /// count * digit^length in the head, rounded down.
    Head headMultiple(unsigned digit, int count) const { return raisedMultiples_[index(digit, count)].unraised(base_); }
    /// The most that `places` digits of at most `digit` add to the head, `smaller` of them known to
    /// be smaller than `digit`, widened by the margin that keeps every reachable sum inside the
    /// head's interval. `smaller` is at most maxSmaller() and places.
    Head headReach(unsigned digit, int places, int smaller = 0) const
    {
        return raisedReachRow(digit, smaller)[places].unraised(base_);
    }
    /// Smaller digits beyond this many are counted as digits of the size of the others.
    int maxSmaller() const { return maxSmaller_; }
    /// The memory the tables take.
    std::size_t bytes() const
    {
        return sizeof(LengthTables) + exactMultiples_.size() * sizeof(Number) + exactLimbs_.size() * sizeof(LimbValue) +
               (raisedMultiples_.size() + raisedReach_.size()) * sizeof(Head) + completing_.size() * sizeof(Residues);
    }

    /// `value` in the head: divided by base^shift(), rounded down.
    Head headOf(const Number& value) const { return toWide(value, base_).template digitsFrom<HeadWords>(shift_); }
    /// `value` as a digit view in limbs, where sums are formed so.
    LimbValue limbsOf(const Number& value) const
    {
        if constexpr (!SumsInLimbs)
            return {};
        else if constexpr (Fixed)
            return Limbs::of(value);
        else
            return limbs_.of(value);
    }

    // The rows the walk reads, by digit and then by count or places.

    /// (digit^length - digit) modulo base - 1.
    unsigned excess(unsigned digit) const { return excess_[digit]; }
    /// By places: which residues of (sum - digit sum) of the digits above `digit` the digits up to
    /// `digit` can make up to 0 with that many places.
    const Residues* completingRow(unsigned digit) const { return row(completing_, digit); }
    /// By count: headMultiple() raised to be added (see BasicPackedDigits::plusRaised()).
    const Head* raisedMultiplesRow(unsigned digit) const { return row(raisedMultiples_, digit); }
    /// By places: headReach() raised to be added.
    const Head* raisedReachRow(unsigned digit, int smaller) const { return &raisedReach_[reachStart(digit, smaller)]; }

    // What the exact test reads.

    /// count * digit^length, where sums are not formed in limbs.
    const Number& exactMultiple(unsigned digit, int count) const { return exactMultiples_[index(digit, count)]; }
    /// The same as a digit view in limbs, where sums are.
    const LimbValue& exactLimbs(unsigned digit, int count) const { return exactLimbs_[index(digit, count)]; }
    /// The limbs that the exact sums of the length take.
    std::size_t sumLimbs() const { return sumLimbs_; }
    /// The arithmetic of exact sums in limbs: with RuntimeBase, the base's own.
    const Limbs& limbs() const { return limbs_; }
    /// The lowest digits, at least one group of the digit table, where the ones of a candidate
    /// (fewer than base^onesDigits()) are added: FixedOnesDigits where the base is known when
    /// compiling.
    int onesDigits() const { return onesDigits_; }
    /// base^onesDigits().
    const Divider& onesModulus() const { return onesModulus_; }

private:
    std::size_t index(unsigned digit, int count) const
    {
        return digit * static_cast<std::size_t>(length_ + 1) + static_cast<std::size_t>(count);
    }
    /// The entries of one digit in a table by digit, then count or places.
    template <typename Entry>
    const Entry* row(const std::vector<Entry>& table, unsigned digit) const
    {
        return &table[index(digit, 0)];
    }
    /// The index of the reaches of `digit` by places, `smaller` of them holding smaller digits.
    std::size_t reachStart(unsigned digit, int smaller) const
    {
        const std::size_t row = digit * static_cast<std::size_t>(maxSmaller_ + 1) + static_cast<std::size_t>(smaller);
        return row * static_cast<std::size_t>(length_ + 1);
    }

    /// The set of residues r + shift for every r in the set, modulo base - 1.
    static Residues rotate(Residues residues, unsigned shift, const BaseT& base)
    {
        const unsigned modulus = base.value() - 1;
        const Residues all = modulus == 64 ? ~Residues{0} : (Residues{1} << modulus) - 1;
        return shift == 0 ? residues : ((residues << shift) | (residues >> (modulus - shift))) & all;
    }

    /// How many shared digits smaller than the next digit to choose the reach tables count apart
    /// (see headReach()): more seldom narrow further, and the tables of a length stay within a few
    /// megabytes.
    static int maxSmallerFor(int length, unsigned base)
    {
        constexpr std::size_t Budget = std::size_t{4} << 20;
        const std::size_t bytesEach = std::size_t{base} * static_cast<std::size_t>(length + 1) * sizeof(Head);
        return std::min(length, static_cast<int>(std::clamp<std::size_t>(Budget / bytesEach, 1, 16)) - 1);
    }

    /// The base digits a limb of the exact sums holds.
    static int limbDigitsOf([[maybe_unused]] const Limbs& limbs)
    {
        if constexpr (Fixed)
            return Exact::LimbDigits;
        else
            return limbs.digits();
    }

    static Wide toWide(const Number& value, const BaseT& base)
    {
        Wide wide;
        if constexpr (Fixed) {
            constexpr unsigned Base = BaseT::value();
            int position = 0;
            for (const std::uint64_t limb : Exact::view(value)) {
                std::uint64_t rest = limb;
                for (int i = 0; i < Exact::LimbDigits && position < Wide::Capacity; ++i, rest /= Base)
                    wide.setDigit(position++, static_cast<unsigned>(rest % Base));
            }
        } else {
            Number rest = value;
            for (int position = 0; position < Wide::Capacity && rest != 0; ++position, rest /= base.value())
                wide.setDigit(position, static_cast<unsigned>(rest % base.value()));
        }
        return wide;
    }

    int length_;
    BaseT base_;
    int shift_;                                   ///< the head holds the digits from this position up
    std::array<unsigned, LargestBase> excess_{};  ///< see excess()
    std::vector<Number> exactMultiples_;          ///< count * digit^length, by digit and count
    std::vector<Head> raisedMultiples_;           ///< the same in the head, raised to be added
    std::vector<LimbValue> exactLimbs_;           ///< the same as digit views, in place of exactMultiples_
    std::size_t sumLimbs_ = 0;                    ///< see sumLimbs()
    Limbs limbs_;
    int onesDigits_;
    Divider onesModulus_;
    int maxSmaller_;
    std::vector<Head> raisedReach_;     ///< see headReach(), by digit, smaller and places, raised
    std::vector<Residues> completing_;  ///< by digit and places, see completingRow()
};

template <typename BaseT, typename Number, int HeadWords, typename Counts>
LengthTables<BaseT, Number, HeadWords, Counts>::LengthTables(int length, int headDigits, const BaseT& base)
    : length_(length),
      base_(base),
      shift_(std::max(0, length - headDigits)),
      limbs_([&] {
          if constexpr (Fixed)
              return Limbs{};
          else
              return Limbs(base);
      }()),
      onesDigits_(onesDigitsFor(base.value(), limbDigitsOf(limbs_))),
      onesModulus_(integerPower(base.value(), onesDigits_)),
      maxSmaller_(maxSmallerFor(length, base.value()))
{
    const unsigned Base = base.value();
    if (length < 1 || length > maxLengthIn(Base))
        throw std::invalid_argument("length beyond what the number and count types hold");
    if (headDigits < 1 || headDigits > HeadDigits) throw std::invalid_argument("more head digits than the head holds");
    const std::size_t entries = static_cast<std::size_t>(Base) * static_cast<std::size_t>(length + 1);
    if constexpr (SumsInLimbs) {
        exactLimbs_.resize(entries);
        const int limbDigits = limbDigitsOf(limbs_);
        sumLimbs_ = std::min<std::size_t>(
            LimbCount, static_cast<std::size_t>(length + 2 + limbDigits - 1) / static_cast<std::size_t>(limbDigits));
    } else {
        exactMultiples_.resize(entries);
    }
    raisedMultiples_.resize(entries);
    raisedReach_.resize(entries * static_cast<std::size_t>(maxSmaller_ + 1));

    // A rounded head sum of k terms is at most k short, and the rounded reach one more:
    // k is below base - 1, as ones and zeros add no term.
    Head margin;
    if (shift_ > 0) margin.setDigit(0, Base - 1);
    const Head raisedMargin = margin.raised(base);

    Wide smallerPower;  // (digit - 1)^length
    for (unsigned digit = 0; digit < Base; ++digit) {
        Number power = digit == 0 ? Number(0) : Number(1);
        unsigned residue = digit == 0 || Base == 2 ? 0 : 1;
        for (int i = 0; i < length; ++i) {
            power = power * digit;
            if (Base > 2) residue = residue * digit % (Base - 1);
        }
        // A number and its digit sum agree modulo base - 1.
        excess_[digit] = Base == 2 ? 0 : (residue + (Base - 1) - digit % (Base - 1)) % (Base - 1);

        const Wide widePower = toWide(power, base);
        const Wide raisedPower = widePower.raised(base);
        Number multiple = 0;
        const LimbValue powerLimbs = limbsOf(power);
        LimbValue multipleLimbs{};
        Wide wideMultiple;
        for (int count = 0; count <= length; ++count) {
            const std::size_t at = index(digit, count);
            if constexpr (SumsInLimbs) {
                // At most length * (base - 1)^length, which sumLimbs_ hold.
                exactLimbs_[at] = multipleLimbs;
                if constexpr (Fixed)
                    Limbs::add(multipleLimbs, powerLimbs, sumLimbs_);
                else
                    limbs_.add(multipleLimbs, powerLimbs, sumLimbs_);
            } else {
                exactMultiples_[at] = multiple;
                multiple = Exact::addCapped(multiple, power);
            }
            raisedMultiples_[at] = wideMultiple.template digitsFrom<HeadWords>(shift_).raised(base);
            if (count < length) wideMultiple = plusRaised(wideMultiple, raisedPower, base);
        }

        // The reaches: (places - smaller) * digit^length + smaller * (digit - 1)^length, one
        // rounded term each. Entries with fewer places than smaller digits are never read: left empty.
        Wide smallerSum;
        const Wide raisedSmallerPower = smallerPower.raised(base);
        for (int smaller = 0; smaller <= maxSmaller_; ++smaller) {
            Head* const reaches = &raisedReach_[reachStart(digit, smaller)];
            Wide reach = smallerSum;
            for (int places = smaller; places <= length; ++places) {
                reaches[places] =
                    plusRaised(reach.template digitsFrom<HeadWords>(shift_), raisedMargin, base).raised(base);
                if (places < length) reach = plusRaised(reach, raisedPower, base);
            }
            smallerSum = plusRaised(smallerSum, raisedSmallerPower, base);
        }
        smallerPower = widePower;
    }
    // Which residues of (sum - digit sum) of the digits above d the digits up to d can make
    // up to 0 with r places: no places leave 0 alone, and one more d subtracts its excess.
    completing_.resize(entries);
    for (unsigned digit = 0; digit < Base; ++digit) {
        const unsigned makesUp = Base == 2 ? 0 : (Base - 1 - excess_[digit]) % (Base - 1);
        for (int places = 0; places <= length; ++places) {
            const Residues withoutDigit = digit == 0 ? Residues{1} : completing_[index(digit - 1, places)];
            const Residues withDigit = places == 0 ? 0 : rotate(completing_[index(digit, places - 1)], makesUp, base);
            completing_[index(digit, places)] = withoutDigit | withDigit;
        }
    }
}

}  // namespace quendrix
