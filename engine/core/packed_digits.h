#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "engine/core/digit_base.h"

namespace quendrix {

/// Bits a digit takes in PackedDigits: the fewest that hold every digit of the base.
constexpr int packedDigitBits(unsigned base) { return base <= 16 ? 4 : base <= 32 ? 5 : 6; }

/// A non-negative number held as its digits in a base up to 64, in fields of four to six bits,
/// Words 64-bit words, least significant first. Adding two of them is a handful of word
/// operations, and the leading digits that two numbers share are found with one exclusive or.
/// BaseT is FixedBase or RuntimeBase (see digit_base.h); the additions of a base known only at
/// run time are given the base.
template <typename BaseT, int Words>
class BasicPackedDigits {
    static constexpr unsigned LargestBase = BaseT::Largest;
    static_assert(LargestBase >= 2 && LargestBase <= 64 && Words >= 1);
    static_assert(packedDigitBits(BaseT::Smallest) == packedDigitBits(LargestBase));

public:
    static constexpr int Bits = packedDigitBits(LargestBase);
    static constexpr int DigitsPerWord = 64 / Bits;
    static constexpr int Capacity = Words * DigitsPerWord;

    constexpr BasicPackedDigits() = default;

    constexpr unsigned digit(int position) const
    {
        return static_cast<unsigned>(words_[static_cast<std::size_t>(position / DigitsPerWord)] >>
                                     (Bits * (position % DigitsPerWord))) &
               DigitMask;
    }

    /// Sets the digit at `position` (0 is the least significant).
    constexpr void setDigit(int position, unsigned value)
    {
        auto& word = words_[static_cast<std::size_t>(position / DigitsPerWord)];
        const int shift = Bits * (position % DigitsPerWord);
        word = (word & ~(std::uint64_t{DigitMask} << shift)) | (std::uint64_t{value} << shift);
    }

    /// The sum; it must stay below base^Capacity.
    friend constexpr BasicPackedDigits plus(const BasicPackedDigits& a, const BasicPackedDigits& b, const BaseT& base)
    {
        return plusRaised(a, b.raised(base), base);
    }
    friend constexpr BasicPackedDigits operator+(const BasicPackedDigits& a,
                                                 const BasicPackedDigits& b) requires BaseT::IsFixed
    {
        return plus(a, b, BaseT());
    }

    /// Every digit raised by 2^Bits - base, for a number added to many others: see plusRaised().
    constexpr BasicPackedDigits raised(const BaseT& base = BaseT()) const
    {
        BasicPackedDigits result;
        const std::uint64_t raise = raiseOf(base);
        for (std::size_t i = 0; i < Words; ++i) result.words_[i] = words_[i] + raise;
        return result;
    }
    /// The number that raised() came from.
    constexpr BasicPackedDigits unraised(const BaseT& base = BaseT()) const
    {
        BasicPackedDigits result;
        const std::uint64_t raise = raiseOf(base);
        for (std::size_t i = 0; i < Words; ++i) result.words_[i] = words_[i] - raise;
        return result;
    }

    /// a + b, with b given as b.raised(): one operation a word fewer than a + b. With Active
    /// below Words, only the lowest Active words are added, and the words above are those of a;
    /// the sum of the lowest words must not carry out of them.
    template <int Active = Words>
    [[gnu::always_inline]] friend constexpr BasicPackedDigits plusRaised(const BasicPackedDigits& a,
                                                                         const BasicPackedDigits& raisedB,
                                                                         const BaseT& base = BaseT())
    {
        static_assert(Active >= 1 && Active <= Words);
        const std::uint64_t digitRaise = (1U << Bits) - base.value();
        BasicPackedDigits sum = a;
        bool carry = false;
        if constexpr (UsedBits == 64) {
            // Each digit of one word is raised by 2^Bits - Base, so a digit sum that reaches the
            // base carries out of its field; the raise is taken back from every digit that did
            // not carry. Bit k of total ^ raised ^ b tells whether a carry came into bit k; the
            // carry out of a word's top field is the lowest such bit of the word above.
            std::array<std::uint64_t, Active> carriedIn{};
            for (std::size_t i = 0; i < Active; ++i) {
                std::uint64_t total = 0;
                const bool out = __builtin_add_overflow(raisedB.words_[i], a.words_[i], &total);
                carry = out | __builtin_add_overflow(total, std::uint64_t{carry}, &total);
                sum.words_[i] = total;
                carriedIn[i] = total ^ raisedB.words_[i] ^ a.words_[i];
            }
            for (std::size_t i = 0; i < Active; ++i) {
                const std::uint64_t fromAbove = i + 1 < Active ? carriedIn[i + 1] << (64 - Bits) : 0;
                const std::uint64_t carriedOut = (carriedIn[i] >> Bits) | fromAbove;
                sum.words_[i] -= (~carriedOut & LowBits) * digitRaise;
            }
        } else {
            for (std::size_t i = 0; i + 1 < Active; ++i)
                sum.words_[i] = addWord<true>(raisedB.words_[i], a.words_[i], carry, digitRaise);
            sum.words_[Active - 1] = addWord<false>(raisedB.words_[Active - 1], a.words_[Active - 1], carry,
                                                    digitRaise);
        }
        return sum;
    }

    /// The digits from `position` up, moved down to position 0, in another number of words;
    /// digits that do not fit are dropped.
    template <int ToWords>
    constexpr BasicPackedDigits<BaseT, ToWords> digitsFrom(int position) const
    {
        BasicPackedDigits<BaseT, ToWords> result;
        for (int i = 0; i < ToWords && position + i * DigitsPerWord < Capacity; ++i)
            result.setWord(i, digitsAt(position + i * DigitsPerWord));
        return result;
    }

    constexpr void setWord(int index, std::uint64_t value) { words_[static_cast<std::size_t>(index)] = value; }
    constexpr std::uint64_t word(int index) const { return words_[static_cast<std::size_t>(index)]; }

    friend constexpr bool operator==(const BasicPackedDigits&, const BasicPackedDigits&) = default;
    friend constexpr bool operator<(const BasicPackedDigits& a, const BasicPackedDigits& b)
    {
        bool less = false;  // so far, from the lowest word up
        for (std::size_t i = 0; i < Words; ++i)
            less = (a.words_[i] < b.words_[i]) | ((a.words_[i] == b.words_[i]) & less);
        return less;
    }

    /// The lowest position from which a and b hold the same digits, looking at the lowest
    /// Active words only; 0 when they are equal there.
    template <int Active = Words>
    [[gnu::always_inline]] friend constexpr int agreeingFrom(const BasicPackedDigits& a, const BasicPackedDigits& b)
    {
        // The highest differing bit decides. Past the case of four-bit digits, it is counted over
        // the used bits; or-ing in a low bit spares the test for zero that zero's width would take.
        if constexpr (Bits == 4) {
            // Every digit is a whole nibble: the position follows from the count of leading zeros.
            int position = 0;
            for (std::size_t i = 0; i < static_cast<std::size_t>(Active); ++i) {
                const std::uint64_t differing = a.words_[i] ^ b.words_[i];
                const int wordPosition = static_cast<int>(i + 1) * DigitsPerWord - (std::countl_zero(differing) >> 2);
                position = differing != 0 ? wordPosition : position;
            }
            return position;
        }
        unsigned bits = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(Active); ++i) {
            const std::uint64_t differing = a.words_[i] ^ b.words_[i];
            const unsigned wordBits = static_cast<unsigned>(i * UsedBits + 64 - std::countl_zero(differing | 1));
            bits = differing != 0 ? wordBits : bits;
        }
        return static_cast<int>((bits + Bits - 1) / Bits);
    }

    /// How often each digit occurs at the positions [from, to), which lie in the lowest Active
    /// words.
    template <typename Counts, int Active = Words>
    [[gnu::always_inline]] constexpr Counts countDigits(int from, int to) const
    {
        const int width = to - from;
        if constexpr (Bits == 4) {
            constexpr const std::array<Counts, 256>& Pairs = pairs<Counts>;
            // The common cases, counted two digits at a time: up to eight digits (nearly every
            // choice of the search shares four to eight new ones, and one well-predicted test
            // beats a split at six), or up to a word of them. The fields above `width` count
            // nothing (see beyond()).
            if (width <= 8) {
                const std::uint64_t digits = beyondEight(lowDigitsAt<Active>(from), width);
                return Pairs[digits & 0xFF] + Pairs[(digits >> 8) & 0xFF] + Pairs[(digits >> 16) & 0xFF] +
                       Pairs[(digits >> 24) & 0xFF] - takenBack<Counts>(8 - width);
            }
            if (width <= DigitsPerWord) {
                const std::uint64_t digits = beyond(digitsAt(from), width);
                Counts counts = Pairs[digits & 0xFF] + Pairs[(digits >> 8) & 0xFF];
                counts += Pairs[(digits >> 16) & 0xFF] + Pairs[(digits >> 24) & 0xFF];
                counts += Pairs[(digits >> 32) & 0xFF] + Pairs[(digits >> 40) & 0xFF];
                counts += Pairs[(digits >> 48) & 0xFF] + Pairs[digits >> 56];
                return counts - takenBack<Counts>(DigitsPerWord - width);
            }
        }
        if constexpr (Bits == 5 && 1024 * sizeof(Counts) <= MaxFivePairsBytes) {
            // Up to eight five-bit digits, two a table entry, as in the four-bit case: half the
            // loads and sums of single entries.
            if (width <= 8) {
                constexpr const std::array<Counts, 1024>& Pairs = pairs<Counts>;
                const std::uint64_t digits = beyondEight(lowDigitsAt<Active>(from), width);
                return Pairs[digits & 0x3FF] + Pairs[(digits >> 10) & 0x3FF] + Pairs[(digits >> 20) & 0x3FF] +
                       Pairs[(digits >> 30) & 0x3FF] - takenBack<Counts>(8 - width);
            }
        } else if constexpr (Bits != 4) {
            // Up to eight five- or six-bit digits, one table entry each, with the fields above
            // `width` made to count nothing as in the four-bit case. A loop over the digits, whose
            // length the width sets, took a sixth more time a choice at bases 17 and 21.
            if (width <= 8) {
                constexpr const std::array<Counts, 1U << Bits>& Singles = singles<Counts>;
                const std::uint64_t digits = beyondEight(lowDigitsAt<Active>(from), width);
                Counts counts = Singles[digits & DigitMask] + Singles[(digits >> Bits) & DigitMask];
                counts += Singles[(digits >> (2 * Bits)) & DigitMask] + Singles[(digits >> (3 * Bits)) & DigitMask];
                counts += Singles[(digits >> (4 * Bits)) & DigitMask] + Singles[(digits >> (5 * Bits)) & DigitMask];
                counts += Singles[(digits >> (6 * Bits)) & DigitMask] + Singles[(digits >> (7 * Bits)) & DigitMask];
                return counts - takenBack<Counts>(8 - width);
            }
        }
        Counts counts;
        for (int position = from; position < to; position += DigitsPerWord) {
            const int chunk = std::min(to - position, DigitsPerWord);
            std::uint64_t digits = digitsAt(position);
            for (int i = 0; i < chunk; ++i, digits >>= Bits) counts.add(static_cast<unsigned>(digits & DigitMask));
        }
        return counts;
    }

private:
    static constexpr std::uint64_t DigitMask = (std::uint64_t{1} << Bits) - 1;
    static constexpr int UsedBits = DigitsPerWord * Bits;
    static constexpr std::uint64_t UsedMask = UsedBits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << UsedBits) - 1;
    static constexpr std::uint64_t LowBits = [] {
        std::uint64_t bits = 0;
        for (int i = 0; i < DigitsPerWord; ++i) bits |= std::uint64_t{1} << (Bits * i);
        return bits;
    }();
    static constexpr std::uint64_t raiseOf(const BaseT& base) { return LowBits * ((1U << Bits) - base.value()); }
    /// Whether every field value is a digit of some base this type stands for (bases 16 and 32):
    /// then no field value can stand for "no digit".
    static constexpr bool FieldsAllDigits = LargestBase == (1U << Bits);

    /// At least eight digits from `position` up, which lies in the lowest Active words; with
    /// one to three of them, a plain shift of one word or of two as a 128-bit number.
    template <int Active>
    [[gnu::always_inline]] constexpr std::uint64_t lowDigitsAt(int position) const
    {
        if constexpr (Bits == 4 && Active == 1) {
            return words_[0] >> (Bits * position);
        } else if constexpr (Bits == 4 && Active == 2) {
            __extension__ typedef unsigned __int128 Both;
            const Both both = (static_cast<Both>(words_[1]) << 64) | words_[0];
            return static_cast<std::uint64_t>(both >> (Bits * position));
        } else if constexpr (Bits == 4 && Active == 3) {
            __extension__ typedef unsigned __int128 Both;
            const Both low = (static_cast<Both>(words_[1]) << 64) | words_[0];
            const Both high = (static_cast<Both>(words_[2]) << 64) | words_[1];
            const bool upper = position >= DigitsPerWord;
            return static_cast<std::uint64_t>((upper ? high : low) >>
                                              (Bits * (position - (upper ? DigitsPerWord : 0))));
        } else {
            return digitsAt(position);
        }
    }

    /// DigitsPerWord digits from `position` (below Capacity) up, fewer at the top.
    constexpr std::uint64_t digitsAt(int position) const
    {
        const auto at = static_cast<unsigned>(position);
        const std::size_t word = at / DigitsPerWord;
        const unsigned shift = Bits * (at % DigitsPerWord);
        const std::uint64_t above = word + 1 < Words ? words_[word + 1] : 0;
        // Shifted in two steps, so that at a shift of zero none of `above` stays.
        return (words_[word] >> shift) | (((above << 1) << (UsedBits - 1 - shift)) & UsedMask);
    }

    /// Adds two words of digits, the first raised, and the carry from the word below, where the
    /// top field's carry lands in the unused bits above it; sets the carry out when CarryOut
    /// says a word above needs it. See plusRaised() for the raise.
    template <bool CarryOut>
    static constexpr std::uint64_t addWord(std::uint64_t raised, std::uint64_t b, bool& carry, std::uint64_t digitRaise)
    {
        static_assert(UsedBits < 64);
        const std::uint64_t total = raised + b + carry;
        const std::uint64_t carriedOut = ((total ^ raised ^ b) >> Bits) & LowBits;
        if constexpr (CarryOut) carry = (total >> UsedBits) != 0;
        return (total & UsedMask) - (~carriedOut & LowBits) * digitRaise;
    }

    /// Below base 16 the four-bit field 15 holds no digit: the fields from `width` up are set to
    /// it, and count nothing. In base 16 they are cleared and counted as zeros, which
    /// takenBack() takes back.
    static constexpr std::uint64_t beyond(std::uint64_t digits, int width)
    {
        const std::uint64_t fields = ~std::uint64_t{0} >> (64 - 4 * width);
        if constexpr (!FieldsAllDigits)
            return digits | ~fields;
        else
            return digits & fields;
    }
    /// beyond() for widths up to eight, which spare the case of a whole word, and for digits of
    /// every width: where every field value is a digit (bases 16 and 32), the fields are cleared.
    static constexpr std::uint64_t beyondEight(std::uint64_t digits, int width)
    {
        const std::uint64_t fields = ~(~std::uint64_t{0} << (Bits * width));
        if constexpr (!FieldsAllDigits)
            return digits | ~fields;
        else
            return digits & fields;
    }
    template <typename Counts>
    static constexpr Counts takenBack(int fields)
    {
        if constexpr (!FieldsAllDigits)
            return Counts();
        else
            return Counts::of(0, static_cast<unsigned>(fields));
    }

    /// Digit counts of every pair of digit fields (a byte of two four-bit digits, ten bits of two
    /// five-bit ones); fields that hold no digit count nothing. The fields of a number hold only
    /// digits of its base, so the largest base the type stands for serves every smaller one.
    template <typename Counts>
    static constexpr std::array<Counts, (1U << (2 * Bits))> pairs = [] {
        std::array<Counts, (1U << (2 * Bits))> table{};
        for (unsigned pair = 0; pair < table.size(); ++pair) {
            if ((pair & DigitMask) < LargestBase) table[pair] += Counts::of(pair & DigitMask);
            if ((pair >> Bits) < LargestBase) table[pair] += Counts::of(pair >> Bits);
        }
        return table;
    }();
    /// Five-bit digits are counted in pairs for counts of up to five words: tables of up to 40 KB
    /// measured faster than single entries. Larger ones were not measured, and their counts keep
    /// single entries.
    static constexpr std::size_t MaxFivePairsBytes = 40 << 10;

    /// Digit counts of every field value of five or six bits; values that are no digit count nothing.
    template <typename Counts>
    static constexpr std::array<Counts, 1U << Bits> singles = [] {
        std::array<Counts, 1U << Bits> table{};
        for (unsigned value = 0; value < LargestBase; ++value) table[value] = Counts::of(value);
        return table;
    }();

    std::array<std::uint64_t, Words> words_{};
};

/// The digits of a base known when the program is compiled.
template <unsigned Base, int Words>
using PackedDigits = BasicPackedDigits<FixedBase<Base>, Words>;

}  // namespace quendrix
