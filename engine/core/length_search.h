#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "engine/core/digit_base.h"
#include "engine/core/digit_counts.h"
#include "engine/core/number_digits.h"
#include "engine/core/packed_digits.h"
#include "engine/core/search_stopped.h"

namespace quendrix {

/// The leading digits a head of the length needs. The digits that decide between the sums of
/// the digits from two up are about length * (1 - log_base 2), and one more digit holds sums that
/// pass the longest number. A head a word short of that, but of at least MinShortHead digits,
/// prunes nearly as well (the exact test at the end rejects the few choices it no longer tells
/// apart) and every choice costs a word less (9 % less time at base 14, 68 digits). Narrower
/// heads let through so many choices that the exact tests dominate. So do heads that no longer
/// hold the leading two digits of 3^length, where the counts of the twos and threes go untold.
constexpr int headDigitsNeeded(unsigned base, int length)
{
    constexpr int MinShortHead = 47;
    const int digitsPerWord = 64 / packedDigitBits(base);
    const int deciding = static_cast<int>(length * (1 - 1 / log2Of(base))) + 2;
    const int threes = static_cast<int>(length * (1 - log2Of(3) / log2Of(base))) + 2;
    return std::max({std::min(deciding, MinShortHead), deciding - digitsPerWord, threes});
}

/// The search for narcissistic numbers of one length in a base: numbers of n digits that equal
/// the sum of their digits' n-th powers. Such a number is fixed by its multiset of digits, so
/// the search chooses how often each digit occurs, from the largest digit down, and prunes a
/// choice when no number its sums can still reach has those digits: the reachable sums lie in
/// an interval, and the leading digits shared by every number of the interval must belong to
/// the multiset. Shared digits smaller than the next digit to choose also narrow the interval:
/// the places they take hold at most that digit less one.
///
/// The intervals are followed in the head of the sums: their leading digits, packed into
/// HeadWords 64-bit words, where adding and finding the shared leading digits cost a few word
/// operations. When the numbers are longer than the head, the head holds them divided by a
/// power of the base, rounded down, and its intervals are widened by the rounding, so that they
/// still hold every reachable sum. Sums are exact in Number where candidates are finally
/// tested, once only ones and zeros are left to choose. Counts holds digit counts up to the
/// length.
///
/// BaseT is the base: FixedBase, for which the search compiles alone, or RuntimeBase, which
/// serves every base of a range with one search. The exact sums of a RuntimeBase are always
/// formed in limbs (see RuntimeLimbs), and Number serves only the bounds and the hits.
template <typename BaseT, typename Number, int HeadWords, typename Counts>
class BasicLengthSearch {
    using LengthSearch = BasicLengthSearch;
    static constexpr bool Fixed = BaseT::IsFixed;
    /// The largest base this search serves: the size of every table by digit.
    static constexpr unsigned LargestBase = BaseT::Largest;
    static_assert(BaseT::Smallest >= 2 && LargestBase <= Counts::MaxBase);
    using Exact = NumberDigits<Number, BaseT::Smallest>;
    using Head = BasicPackedDigits<BaseT, HeadWords>;
    /// Exact sums of digit powers, for building the tables.
    using Wide = BasicPackedDigits<BaseT, (Exact::MaxLength + 2 + Head::DigitsPerWord - 1) / Head::DigitsPerWord>;
    /// Wide numbers are summed at the last choice as digit views, which spares dividing every
    /// sum into limbs to count its digits; narrow ones take one division or none.
    static constexpr bool SumsInLimbs = !Fixed ||
                                        (!std::is_same_v<Number, std::uint64_t> && !std::is_same_v<Number, UInt128>);
    /// The fewest digits a limb holds, those of the largest base.
    static constexpr int LimbDigitsAtLeast = digitsBelowTwoTo64(LargestBase);
    static constexpr std::size_t LimbCount = static_cast<std::size_t>(Exact::MaxLength + 2 + LimbDigitsAtLeast - 1) /
                                             LimbDigitsAtLeast;
    using Limbs = std::conditional_t<Fixed, LimbNumbers<LargestBase, LimbDigitsAtLeast, LimbCount>,
                                     RuntimeLimbs<BaseT, Counts, LimbCount>>;
    using LimbValue = std::array<std::uint64_t, LimbCount>;
    /// A set of residues modulo base - 1, one bit each.
    using Residues = std::conditional_t<(LargestBase - 1 < 32), std::uint32_t, std::uint64_t>;
    static_assert(LargestBase - 1 <= 64);

    /// The set of residues r + shift for every r in the set, modulo base - 1.
    static Residues rotate(Residues residues, unsigned shift, const BaseT& base)
    {
        const unsigned modulus = base.value() - 1;
        const Residues all = modulus == 64 ? ~Residues{0} : (Residues{1} << modulus) - 1;
        return shift == 0 ? residues : ((residues << shift) | (residues >> (modulus - shift))) & all;
    }

    /// The digits up to this one are compile-time constants in the walk, where most choices
    /// fall; the larger ones are chosen by one function for every digit.
    static constexpr unsigned StaticDigits = BaseT::Smallest <= 10 ? 9 : BaseT::Smallest <= 16 ? 5 : 3;
    template <unsigned D>
    using StaticDigit = std::integral_constant<unsigned, D>;
    template <typename DigitT>
    static constexpr bool IsStatic = !std::is_same_v<DigitT, unsigned>;

    /// Whether a digit's choice may lie within the levels that prefixes fix. Every digit chosen at
    /// run time may, and of the digits known at compile time only those of the top
    /// StaticPrefixLevels levels, so that the deep levels, where most choices fall, skip the checks.
    template <typename DigitT>
    static constexpr bool isShallow([[maybe_unused]] DigitT digit, [[maybe_unused]] unsigned topDigit)
    {
        if constexpr (IsStatic<DigitT>)
            return static_cast<int>(topDigit - DigitT::value) <= StaticPrefixLevels;
        else
            return true;
    }

    /// Whether a choice of the digit looks at the stop flag: the digits that the walk does not know
    /// at compile time, and four (or the largest digit, if smaller).
    template <typename DigitT>
    static constexpr bool checksStop()
    {
        if constexpr (IsStatic<DigitT>)
            return DigitT::value == std::min(4U, LargestBase - 1);
        else
            return true;
    }

    /// How many shared digits smaller than the next digit to choose the reach tables count
    /// apart (see Tables::headReach()): more seldom narrow further, and the tables of a length
    /// stay within a few megabytes.
    static int maxSmallerFor(int length, unsigned base)
    {
        constexpr std::size_t Budget = std::size_t{4} << 20;
        const std::size_t bytesEach = std::size_t{base} * static_cast<std::size_t>(length + 1) * sizeof(Head);
        return std::min(length, static_cast<int>(std::clamp<std::size_t>(Budget / bytesEach, 1, 16)) - 1);
    }

    /// Wider heads keep all their words in the walk, so that the variants compiled stay few.
    static constexpr int MaxNarrowedWords = 6;

    /// Lanes below each digit, for the digits the walk does not know at compile time.
    static constexpr std::array<Counts, LargestBase + 1> MasksBelow = [] {
        std::array<Counts, LargestBase + 1> masks{};
        for (unsigned d = 0; d <= LargestBase; ++d) masks[d] = Counts::maskBelow(d);
        return masks;
    }();
    template <typename DigitT>
    static constexpr Counts maskBelow(DigitT digit)
    {
        if constexpr (IsStatic<DigitT>)
            return Counts::maskBelow(DigitT::value);
        else
            return MasksBelow[digit];
    }

    /// One of each digit, for the digits the walk does not know at compile time: built in place,
    /// a count of such a digit is written to a word chosen at run time and read back as a whole,
    /// which the processor cannot forward from the store.
    static constexpr std::array<Counts, LargestBase> Ones = [] {
        std::array<Counts, LargestBase> ones{};
        for (unsigned d = 0; d < LargestBase; ++d) ones[d] = Counts::of(d);
        return ones;
    }();
    template <typename DigitT>
    static constexpr Counts oneOf(DigitT digit)
    {
        if constexpr (IsStatic<DigitT>)
            return Counts::of(DigitT::value);
        else
            return Ones[digit];
    }

public:
    /// The most digits a head holds: one digit of it stays free for sums that pass the
    /// longest number.
    static constexpr int HeadDigits = Head::Capacity - 1;

    /// The digits that the head of a length holds. Heads of three words or more hold only
    /// those that headDigitsNeeded() asks for, although more would fit: digits below those
    /// seldom prune, and the walk drops the head's low words only once every digit above them
    /// is settled, so each of them would keep a word in most choices (up to 13 % less time than
    /// full heads at base 15). Heads of one and two words stay full, as do base ten's up to 42
    /// digits and the window program's search.
    static int headDigitsFor(int length, const BaseT& base = BaseT())
    {
        if constexpr (HeadWords < 3)
            return HeadDigits;
        else
            return std::min(HeadDigits, headDigitsNeeded(base.value(), length));
    }

    /// The levels from the top whose digits known at compile time still take part in prefixes.
    static constexpr int StaticPrefixLevels = 2;

    /// The most digit counts a prefix fixes in `base` (see run() and prefixes()): StaticPrefixLevels,
    /// more where more digits are chosen at run time, and fewer where the digits above one are fewer.
    static int maxPrefixLevelsIn(unsigned base)
    {
        const int runtimeLevels = static_cast<int>(base) - 2 - static_cast<int>(StaticDigits);
        return std::min(static_cast<int>(base) - 2, std::max(StaticPrefixLevels, runtimeLevels));
    }
    int maxPrefixLevels() const { return maxPrefixLevelsIn(tables_->base_.value()); }

    /// The tables of one length, which every search of that length can share.
    class Tables {
    public:
        /// The tables of a head of headDigitsFor(length) digits.
        explicit Tables(int length, const BaseT& base = BaseT()) : Tables(length, headDigitsFor(length, base), base) {}
        /// The tables of a head of `headDigits` leading digits, at most HeadDigits.
        Tables(int length, int headDigits, const BaseT& base = BaseT());
        Tables(const Tables&) = delete;
        Tables& operator=(const Tables&) = delete;

        int length() const { return length_; }
        const BaseT& base() const { return base_; }
        /// The head holds the digits from this position up.
        int shift() const { return shift_; }
        /// count * digit^length in the head, rounded down.
        Head headMultiple(unsigned digit, int count) const
        {
            return raisedMultiples_[index(digit, count)].unraised(base_);
        }
        /// The most that `places` digits of at most `digit` add to the head, `smaller` of them known
        /// to be smaller than `digit`, widened by the margin that keeps every reachable sum inside the
        /// head's interval. `smaller` is at most maxSmaller() and places.
        Head headReach(unsigned digit, int places, int smaller = 0) const
        {
            return reachRow(digit, smaller)[places].unraised(base_);
        }
        /// Smaller digits beyond this many are counted as digits of the size of the others.
        int maxSmaller() const { return maxSmaller_; }
        /// The memory the tables take.
        std::size_t bytes() const
        {
            return sizeof(Tables) + exactMultiples_.size() * sizeof(Number) + exactLimbs_.size() * sizeof(LimbValue) +
                   (raisedMultiples_.size() + raisedReach_.size()) * sizeof(Head) +
                   completing_.size() * sizeof(Residues);
        }

    private:
        friend class BasicLengthSearch;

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
        /// The reaches of `digit` by places, `smaller` of them holding smaller digits; reachStart() is its index.
        const Head* reachRow(unsigned digit, int smaller) const { return &raisedReach_[reachStart(digit, smaller)]; }
        std::size_t reachStart(unsigned digit, int smaller) const
        {
            const std::size_t row = digit * static_cast<std::size_t>(maxSmaller_ + 1) +
                                    static_cast<std::size_t>(smaller);
            return row * static_cast<std::size_t>(length_ + 1);
        }

        int length_;
        BaseT base_;
        int shift_;                                   ///< the head holds the digits from this position up
        std::array<unsigned, LargestBase> excess_{};  ///< (digit^length - digit) modulo base - 1
        std::vector<Number> exactMultiples_;          ///< count * digit^length, by digit and count
        std::vector<Head> raisedMultiples_;           ///< the same in the head, raised to be added
        std::vector<LimbValue> exactLimbs_;           ///< the same as digit views, in place of exactMultiples_
        std::size_t sumLimbs_ = 0;                    ///< the limbs that the exact sums of the length take
        /// The arithmetic of exact sums in limbs: with RuntimeBase, the base's own.
        Limbs limbs_;
        /// The lowest digits, at least one group of the digit table, where the ones of a candidate
        /// (fewer than base^onesDigits_) are added.
        int onesDigits_;
        Divider onesModulus_;  ///< base^onesDigits_
        int maxSmaller_;
        std::vector<Head> raisedReach_;     ///< see headReach(), by digit, smaller and places, raised
        std::vector<Residues> completing_;  ///< by digit and places, see the constructor
    };

    using HeadType = Head;

    const Tables& tables() const { return *tables_; }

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
    /// See Tables::onesDigits_.
    static constexpr int onesDigitsFor(unsigned base, int limbDigits)
    {
        int digits = 1;
        while (integerPower(base, digits) <= static_cast<std::uint64_t>(MaxLength)) ++digits;
        const int groupDigits = base <= 16 ? 3 : 1;  // LimbDigitTables::GroupDigits
        return std::min(std::max(digits, groupDigits), limbDigits);
    }
    static constexpr int FixedOnesDigits = Fixed ? onesDigitsFor(LargestBase, Exact::LimbDigits) : 0;
    /// The base digits a limb of the exact sums holds.
    static int limbDigitsOf([[maybe_unused]] const Limbs& limbs)
    {
        if constexpr (Fixed)
            return Exact::LimbDigits;
        else
            return limbs.digits();
    }

public:
    /// Prepares the search among numbers of `length` digits within [first, last], which the
    /// caller keeps within that length.
    BasicLengthSearch(int length, const Number& first, const Number& last, const BaseT& base = BaseT())
        : ownTables_(std::make_unique<const Tables>(length, base)),
          tables_(ownTables_.get()),
          first_(first),
          last_(last),
          firstHead_(toWide(first, base).template digitsFrom<HeadWords>(tables_->shift_)),
          lastHead_(toWide(last, base).template digitsFrom<HeadWords>(tables_->shift_)),
          firstLimbs_(limbsOf(first, *tables_)),
          lastLimbs_(limbsOf(last, *tables_))
    {
    }

    /// The same with tables built before; they must outlive the search.
    BasicLengthSearch(const Tables& tables, const Number& first, const Number& last)
        : tables_(&tables),
          first_(first),
          last_(last),
          firstHead_(toWide(first, tables.base_).template digitsFrom<HeadWords>(tables.shift_)),
          lastHead_(toWide(last, tables.base_).template digitsFrom<HeadWords>(tables.shift_)),
          firstLimbs_(limbsOf(first, tables)),
          lastLimbs_(limbsOf(last, tables))
    {
    }

    /// Appends every narcissistic number of the prepared range to `hits`, in no particular
    /// order; with a prefix, only those whose largest digits occur as often as it says
    /// (prefix[0] times the largest digit, prefix[1] times the next, ...). Returns the number of
    /// digit choices examined. Throws SearchStopped soon after *stop becomes true. Safe to call
    /// from several threads.
    std::uint64_t run(std::vector<Number>& hits, std::span<const int> prefix = {},
                      const std::atomic<bool>* stop = nullptr) const
    {
        if (prefix.size() > static_cast<std::size_t>(maxPrefixLevels()))
            throw std::invalid_argument("prefix longer than the walk checks");
        Walk walk(*this, &hits, prefix, stop);
        walk.start();
        return walk.nodes;
    }

    /// Calls `take` with every prefix of `depth` digit counts (fewer where the base has fewer
    /// digits to choose) that the search reaches and that begins with `under`: runs with these
    /// prefixes together examine every choice a run with `under` does. Returns the number of
    /// digit choices examined, those on the way to `under` and those down to the depth.
    std::uint64_t prefixes(int depth, const std::function<void(std::span<const int>)>& take,
                           std::span<const int> under = {}) const
    {
        if (depth < 0 || depth > maxPrefixLevels() || under.size() > static_cast<std::size_t>(depth))
            throw std::invalid_argument("prefix depth beyond what the walk checks");
        Walk walk(*this, nullptr, under, nullptr);
        walk.enumerateDepth = depth;
        walk.take = &take;
        walk.start();
        return walk.nodes;
    }

private:
    static LimbValue limbsOf(const Number& value, [[maybe_unused]] const Tables& tables)
    {
        if constexpr (!SumsInLimbs)
            return {};
        else if constexpr (Fixed)
            return Limbs::of(value);
        else
            return tables.limbs_.of(value);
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

    /// One walk through the choices, with the state it changes.
    struct Walk {
        Walk(const LengthSearch& search_, std::vector<Number>* hits_, std::span<const int> prefix_,
             const std::atomic<bool>* stop_)
            : search(search_), base(search_.tables_->base_), hits(hits_), prefix(prefix_), stop(stop_)
        {
        }

        const LengthSearch& search;
        const BaseT base;
        std::vector<Number>* hits;
        std::span<const int> prefix;
        const std::atomic<bool>* stop;
        int enumerateDepth = -1;  ///< at or above 0: report prefixes of this depth instead of searching
        const std::function<void(std::span<const int>)>* take = nullptr;
        std::uint64_t nodes = 0;
        Counts chosen;        ///< the counts chosen for the digits above the current one
        unsigned excess = 0;  ///< (sum - digit sum) of the chosen digits, modulo base - 1

        /// The largest digit.
        unsigned topDigit() const { return base.value() - 1; }

        void start()
        {
            const int length = search.tables_->length_;
            int fixedFrom = length - search.tables_->shift_;
            Counts fixed;
            bool inside = false;
            const Head& reach = search.tables_->reachRow(topDigit(), 0)[length];
            const auto top = [](unsigned largest) {
                if constexpr (Fixed && LargestBase - 1 <= StaticDigits)
                    return StaticDigit<LargestBase - 1>{};
                else
                    return largest;
            }(topDigit());
            if (admits<false, HeadWords>(top, Head(), reach, maskBelow(topDigit() + 1), length, fixedFrom, Counts(),
                                         fixed, inside)) {
                if (inside)
                    node<true, HeadWords>(top, length, Head(), fixedFrom, fixed);
                else
                    node<false, HeadWords>(top, length, Head(), fixedFrom, fixed);
            }
        }

        /// Whether some number reachable from here may have the chosen digits: `sum` is the
        /// head of the powers of the digits above `digit`, and head positions from
        /// `fixedFrom` up are shared by every number reachable from the parent choice, whose
        /// digits `fixed` counts. `reach` is the head of what the places left for `digit` and
        /// below add at most, with its margin, raised to be added. The digits shared anew must
        /// fit the `room` that the chosen counts leave lane by lane (the lanes up to `digit` are
        /// open), and those up to `digit` the `placesBelow` left to them. When it does, extends
        /// fixedFrom and childFixed to what every number reachable from here shares. Inside says
        /// that the parent's interval lies within [first, last], and `inside` tells whether
        /// this one does.
        template <bool Inside, int Active, typename DigitT>
        [[gnu::always_inline]] inline bool admits(DigitT digit, const Head& sum, const Head& reach, const Counts& room,
                                                  int placesBelow, int& fixedFrom, const Counts& fixed,
                                                  Counts& childFixed, bool& inside)
        {
            const LengthSearch& s = search;
            const Head* low = &sum;  // or `first`, where that is larger
            Head high = plusRaised<Active>(sum, reach, base);
            if constexpr (!Inside) {
                const bool fromFirst = !(sum < s.firstHead_);
                const bool toLast = !(s.lastHead_ < high);
                if (!fromFirst) low = &s.firstHead_;
                if (!toLast) high = s.lastHead_;
                if (high < *low) return false;
                inside = fromFirst && toLast;
            }
            ++nodes;
            const int agreeing = agreeingFrom<Active>(*low, high);
            if (agreeing >= fixedFrom) {
                childFixed = fixed;
                return true;
            }
            const Counts shared = low->template countDigits<Counts, Active>(agreeing, fixedFrom);
            const Counts belowOrAt = maskBelow(digit + 1);
            if (!(shared.fitsWithin(room) & ((shared & belowOrAt).total() <= static_cast<unsigned>(placesBelow))))
                return false;
            childFixed = fixed + shared;
            fixedFrom = agreeing;
            return true;
        }

        /// Chooses how often `digit` occurs, for a choice that admits() accepted. The sums
        /// reachable from here differ only in the head's lowest Active words (see narrowed()).
        template <bool Inside, int Active, typename DigitT>
        void node(DigitT digit, int remaining, const Head& sum, int fixedFrom, const Counts& fixed)
        {
            if (isShallow(digit, topDigit()) && static_cast<int>(topDigit() - digit) == enumerateDepth) {
                reportPrefix(enumerateDepth);
                return;
            }
            if constexpr (IsStatic<DigitT>) {
                if constexpr (DigitT::value == 1) {
                    finish(remaining, fixedFrom, fixed);
                    return;
                }
            }
            // Often enough to stop soon, seldom enough to cost nothing.
            if constexpr (checksStop<DigitT>()) {
                if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw SearchStopped{};
            }
            if constexpr (IsStatic<DigitT>) {
                if constexpr (DigitT::value > 1)
                    choose<Inside, Active>(digit, StaticDigit<DigitT::value - 1>{}, remaining, sum, fixedFrom, fixed);
            } else {
                if (digit - 1 == StaticDigits)
                    choose<Inside, Active>(digit, StaticDigit<StaticDigits>{}, remaining, sum, fixedFrom, fixed);
                else
                    choose<Inside, Active>(digit, digit - 1, remaining, sum, fixedFrom, fixed);
            }
        }

        /// The loop of node() over the counts of `digit`, whose next smaller digit is `lower`.
        template <bool Inside, int Active, typename DigitT, typename LowerT>
        [[gnu::always_inline]] inline void choose(DigitT digit, LowerT lower, int remaining, const Head& sum,
                                                  int fixedFrom, const Counts& fixed)
        {
            const LengthSearch& s = search;
            const int level = static_cast<int>(topDigit() - digit);
            int atLeast = static_cast<int>(fixed[digit]);
            const int sharedBelow = static_cast<int>((fixed & maskBelow(digit)).total());
            // Places left for the digits below, at the count 0, after the shared ones among them.
            const int freeBelow = remaining - sharedBelow;
            int atMost = freeBelow;
            if (isShallow(digit, topDigit()) && level < static_cast<int>(prefix.size())) {
                atLeast = std::max(atLeast, prefix[static_cast<std::size_t>(level)]);
                atMost = std::min(atMost, prefix[static_cast<std::size_t>(level)]);
            }
            const unsigned before = excess;
            const Counts chosenBefore = chosen;
            excess = base.belowMinusOne(excess + static_cast<unsigned>(atLeast) * s.tables_->excess_[digit]);
            const Counts one = oneOf(digit);
            chosen += one * static_cast<unsigned>(atLeast);
            const unsigned step = s.tables_->excess_[digit];
            // The digits above are all chosen, so none may be shared more often than chosen, and
            // the shared digits up to `lower` need places of their own: room for more shared
            // digits, lane by lane, with the lanes up to `lower` left open.
            Counts room = (chosen | maskBelow(digit)) - fixed;
            const auto advance = [&] {
                excess += step;
                if (excess >= base.value() - 1) excess -= base.value() - 1;
                chosen += one;
                room += one;
            };
            // Rows by the places left to the smaller digits. Every count leaves at least
            // sharedBelow places, among them the shared digits smaller than `lower`; the reach
            // of each child, which counts them as lower - 1, stays within this node's interval.
            const Tables& t = *s.tables_;
            const Residues* const completes = t.row(t.completing_, lower) + remaining;
            const int smaller = std::min(t.maxSmaller_, sharedBelow - static_cast<int>(fixed[lower]));
            const Head* const reach = t.reachRow(lower, smaller) + remaining;
            const Head* const multiples = t.row(t.raisedMultiples_, digit);
            // Tries one count; false once its sums, and those of every larger count, pass `last`.
            const auto visit = [&](int count) __attribute__((always_inline))
            {
                // A number and its digit sum agree modulo base - 1: the smaller digits must be
                // able to make up the difference.
                if (((completes[-count] >> excess) & 1) == 0) return true;
                const Head next = plusRaised<Active>(sum, multiples[count], base);
                // Within [first, last] every sum reached stays at most last.
                if (!Inside && s.lastHead_ < next) return false;
                int childFixedFrom = fixedFrom;
                Counts childFixed;
                bool childInside = Inside;
                if (!admits<Inside, Active>(lower, next, reach[-count], room, freeBelow - count, childFixedFrom, fixed,
                                            childFixed, childInside))
                    return true;
                if (Inside || childInside) {
                    narrowed<Active>(childFixedFrom, [&]<int ChildActive>() {
                        node<true, ChildActive>(lower, remaining - count, next, childFixedFrom, childFixed);
                    });
                } else {
                    node<false, Active>(lower, remaining - count, next, childFixedFrom, childFixed);
                }
                return true;
            };
            int count = atLeast;
            bool more = true;
            for (; more && count < atMost; ++count, advance()) more = visit(count);
            // The largest count leaves places only for the shared smaller digits, and 98 % of
            // its choices are rejected, against seven in ten of the others: tried at a place of
            // its own, its test is predicted right.
            if (more && count == atMost) visit(count);
            chosen = chosenBefore;
            excess = before;
        }

        /// Calls `go` with the fewest head words, at most Active, that hold the positions below
        /// `fixedFrom`. Every sum reachable from an interval inside [first, last] lies in that
        /// interval, so it shares the interval's digits from `fixedFrom` up: the words above can
        /// neither change nor take a carry, and sums and comparisons of the words below suffice.
        template <int Active, typename Go>
        [[gnu::always_inline]] static void narrowed(int fixedFrom, Go&& go)
        {
            if constexpr (Active == 1 || HeadWords > MaxNarrowedWords) {
                go.template operator()<Active>();
            } else {
                if (fixedFrom <= (Active - 1) * Head::DigitsPerWord)
                    narrowed<Active - 1>(fixedFrom, go);
                else
                    go.template operator()<Active>();
            }
        }

        /// Hands the counts chosen so far, largest digit first, to `take`.
        void reportPrefix(int levels)
        {
            std::array<int, LargestBase> counts{};
            for (int i = 0; i < levels; ++i)
                counts[static_cast<std::size_t>(i)] = static_cast<int>(chosen[topDigit() - static_cast<unsigned>(i)]);
            (*take)(std::span<const int>(counts.data(), static_cast<std::size_t>(levels)));
        }

        /// Only ones and zeros are left: every candidate is the exact sum plus its number of
        /// ones.
        void finish(int remaining, int fixedFrom, const Counts& fixed)
        {
            const LengthSearch& s = search;
            const Tables& t = *s.tables_;
            if constexpr (SumsInLimbs) {
                LimbValue sum{};
                for (unsigned digit = 2; digit < base.value(); ++digit)
                    addLimbs(sum, t.exactLimbs_[t.index(digit, static_cast<int>(chosen[digit]))]);
                if (lessLimbs(s.lastLimbs_, sum)) return;
                const bool clipped = lessLimbs(sum, s.firstLimbs_) ||
                                     lessLimbs(s.lastLimbs_, plusSmall(sum, static_cast<std::uint64_t>(remaining)));
                testCandidates(sum, clipped, remaining, fixedFrom, fixed, [&] {
                    if constexpr (Fixed)
                        return Limbs::template toNumber<Number>(sum);
                    else
                        return t.limbs_.template toNumber<Number>(sum);
                });
            } else {
                Number sum = 0;
                for (unsigned digit = 2; digit < base.value(); ++digit)
                    sum = sum + t.exactMultiples_[t.index(digit, static_cast<int>(chosen[digit]))];
                if (s.last_ < sum) return;
                const bool clipped = sum < s.first_ || s.last_ < sum + Number(static_cast<std::uint64_t>(remaining));
                testCandidates(Exact::view(sum), clipped, remaining, fixedFrom, fixed, [&] { return sum; });
            }
        }

        /// Tests sum + ones for ones from 0 to `remaining`, given the sum's digit view. `clipped`
        /// says that some of them lie outside [first, last]. The head vouches for the digits
        /// from position shift_ + fixedFrom up, which `fixed` counts.
        template <typename Digits, typename SumOf>
        void testCandidates(const Digits& digits, bool clipped, int remaining, int fixedFrom, const Counts& fixed,
                            const SumOf& sumOf)
        {
            const int vouched = search.tables_->shift_ + fixedFrom;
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
                if (candidate < search.first_) continue;
                if (search.last_ < candidate) break;
                const auto candidateDigits = plusSmall(digits, static_cast<std::uint64_t>(ones));
                if (fixed + countBetween(candidateDigits, 0, vouched) == expectedWith(ones)) hits->push_back(candidate);
            }
        }

        // The exact arithmetic: a base known when compiling has it in LimbNumbers and
        // LimbDigitTables, with constants; a base chosen at run time in the tables' RuntimeLimbs.

        void addLimbs(LimbValue& sum, const LimbValue& term) const
        {
            if constexpr (Fixed)
                Limbs::add(sum, term, search.tables_->sumLimbs_);
            else
                search.tables_->limbs_.add(sum, term, search.tables_->sumLimbs_);
        }
        bool lessLimbs(const LimbValue& a, const LimbValue& b) const
        {
            if constexpr (Fixed)
                return Limbs::less(a, b);
            else
                return Limbs::less(a, b, search.tables_->sumLimbs_);
        }
        /// A digit view plus a small amount.
        template <typename Digits>
        Digits plusSmall(const Digits& digits, std::uint64_t amount) const
        {
            if constexpr (Fixed)
                return plus<LargestBase, Exact::LimbDigits>(digits, amount);
            else
                return search.tables_->limbs_.plus(digits, amount);
        }
        /// Digit counts of the positions [from, to) of a digit view.
        template <typename Digits>
        Counts countBetween(const Digits& digits, int from, int to) const
        {
            if constexpr (Fixed)
                return countPositions<LargestBase, Exact::LimbDigits, Counts>(digits, from, to);
            else
                return search.tables_->limbs_.countPositions(digits, from, to);
        }
        /// Digit counts of a value written with exactly `digits` digits.
        Counts countLow(std::uint64_t value, int digits) const
        {
            if constexpr (Fixed)
                return limbDigitTables<LargestBase, Counts>.countDigits(value, digits);
            else
                return search.tables_->limbs_.countDigits(value, digits);
        }
        int onesDigitsOf() const
        {
            if constexpr (Fixed)
                return FixedOnesDigits;
            else
                return search.tables_->onesDigits_;
        }
        std::uint64_t onesModulus() const
        {
            if constexpr (Fixed)
                return integerPower(LargestBase, FixedOnesDigits);
            else
                return search.tables_->onesModulus_.divisor();
        }
        std::uint64_t onesRemainder(std::uint64_t value) const
        {
            if constexpr (Fixed)
                return value % integerPower(LargestBase, FixedOnesDigits);
            else
                return search.tables_->onesModulus_.remainder(value);
        }
    };

    std::unique_ptr<const Tables> ownTables_;
    const Tables* tables_;
    Number first_;
    Number last_;
    Head firstHead_;
    Head lastHead_;
    LimbValue firstLimbs_;  ///< first_ and last_ as digit views, where sums are formed so
    LimbValue lastLimbs_;
};

template <typename BaseT, typename Number, int HeadWords, typename Counts>
BasicLengthSearch<BaseT, Number, HeadWords, Counts>::Tables::Tables(int length, int headDigits, const BaseT& base)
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

        const Wide widePower = LengthSearch::toWide(power, base);
        const Wide raisedPower = widePower.raised(base);
        Number multiple = 0;
        const LimbValue powerLimbs = LengthSearch::limbsOf(power, *this);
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
            const Residues withDigit = places == 0
                                           ? 0
                                           : LengthSearch::rotate(completing_[index(digit, places - 1)], makesUp, base);
            completing_[index(digit, places)] = withoutDigit | withDigit;
        }
    }
}

/// The search of a base known when the program is compiled.
template <unsigned Base, typename Number, int HeadWords, typename Counts>
using LengthSearch = BasicLengthSearch<FixedBase<Base>, Number, HeadWords, Counts>;

}  // namespace quendrix
