#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "core/digit_counts.h"

namespace quendrix {

/// A non-negative number held as its digits in a base up to 16, four bits a digit, in Words
/// 64-bit words, least significant first. Adding two of them is a handful of word operations,
/// and the leading digits that two numbers share are found with one exclusive or.
template <unsigned Base, int Words>
class PackedDigits {
    static_assert(Base >= 2 && Base <= 16 && Words >= 1);

public:
    static constexpr int DigitsPerWord = 16;
    static constexpr int Capacity = Words * DigitsPerWord;

    constexpr PackedDigits() = default;

    /// Sets the digit at `position` (0 is the least significant).
    constexpr void setDigit(int position, unsigned value)
    {
        auto& word = words_[static_cast<std::size_t>(position / DigitsPerWord)];
        const int shift = 4 * (position % DigitsPerWord);
        word = (word & ~(std::uint64_t{0xF} << shift)) | (std::uint64_t{value} << shift);
    }

    /// The sum; it must stay below Base^Capacity.
    friend constexpr PackedDigits operator+(const PackedDigits& a, const PackedDigits& b)
    {
        PackedDigits sum;
        bool carry = false;
        for (std::size_t i = 0; i + 1 < Words; ++i) sum.words_[i] = addLow(a.words_[i], b.words_[i], carry);
        sum.words_[Words - 1] = addTop(a.words_[Words - 1], b.words_[Words - 1], carry);
        return sum;
    }

    /// The digits from `position` up, moved down to position 0, in another number of words;
    /// digits that do not fit are dropped.
    template <int ToWords>
    constexpr PackedDigits<Base, ToWords> digitsFrom(int position) const
    {
        PackedDigits<Base, ToWords> result;
        const int wordShift = position / DigitsPerWord;
        const int bitShift = 4 * (position % DigitsPerWord);
        for (int i = 0; i < ToWords; ++i) {
            const int from = i + wordShift;
            std::uint64_t word = from < Words ? words_[static_cast<std::size_t>(from)] >> bitShift : 0;
            if (bitShift != 0 && from + 1 < Words)
                word |= words_[static_cast<std::size_t>(from + 1)] << (64 - bitShift);
            result.setWord(i, word);
        }
        return result;
    }

    constexpr void setWord(int index, std::uint64_t value) { words_[static_cast<std::size_t>(index)] = value; }

    friend constexpr bool operator==(const PackedDigits&, const PackedDigits&) = default;
    friend constexpr bool operator<(const PackedDigits& a, const PackedDigits& b)
    {
        bool less = false;  // so far, from the lowest word up
        for (std::size_t i = 0; i < Words; ++i)
            less = (a.words_[i] < b.words_[i]) | ((a.words_[i] == b.words_[i]) & less);
        return less;
    }

    /// The lowest position from which a and b hold the same digits; 0 when they are equal.
    friend constexpr int agreeingFrom(const PackedDigits& a, const PackedDigits& b)
    {
        if constexpr (Words == 1) return (std::bit_width(a.words_[0] ^ b.words_[0]) + 3) / 4;
        // The highest differing word decides; the words below it count as all differing.
        int bits = 0;
        for (std::size_t i = 0; i < Words; ++i) {
            const std::uint64_t differing = a.words_[i] ^ b.words_[i];
            const int wordBits = static_cast<int>(64 * i) + std::bit_width(differing);
            const int keep = -static_cast<int>(differing != 0);  // all ones when this word differs
            bits = (wordBits & keep) | (bits & ~keep);
        }
        return (bits + 3) / 4;
    }

    /// How often each digit occurs at the positions [from, to).
    template <typename Counts = DigitCounts>
    [[gnu::always_inline]] constexpr Counts countDigits(int from, int to) const
    {
        constexpr const std::array<Counts, 256>& Pairs = pairs<Counts>;
        const int width = to - from;
        if (width <= 6) {
            // The common case: a few digits, counted two at a time.
            const std::uint64_t digits = digitsAt(from) & ((std::uint64_t{1} << (4 * width)) - 1);
            return Pairs[digits & 0xFF] + Pairs[(digits >> 8) & 0xFF] + Pairs[(digits >> 16) & 0xFF] -
                   Counts::of(0, static_cast<unsigned>(6 - width));
        }
        Counts counts;
        for (int position = from; position < to; position += DigitsPerWord) {
            const int chunk = std::min(to - position, DigitsPerWord);
            std::uint64_t digits = digitsAt(position);
            if (chunk < DigitsPerWord) digits &= (std::uint64_t{1} << (4 * chunk)) - 1;
            for (int pair = 0; pair < DigitsPerWord / 2; ++pair, digits >>= 8) counts += Pairs[digits & 0xFF];
            counts -= Counts::of(0, static_cast<unsigned>(DigitsPerWord - chunk));
        }
        return counts;
    }

private:
    /// Sixteen digits from `position` up, fewer at the top.
    constexpr std::uint64_t digitsAt(int position) const
    {
        const auto word = static_cast<std::size_t>(position / DigitsPerWord);
        const int shift = 4 * (position % DigitsPerWord);
        std::uint64_t digits = words_[word] >> shift;
        if (shift != 0 && word + 1 < Words) digits |= words_[word + 1] << (64 - shift);
        return digits;
    }

    static constexpr std::uint64_t LowBits = 0x1111111111111111ULL;  // the lowest bit of every digit
    static constexpr std::uint64_t Raise = LowBits * (16 - Base);

    /// Adds two words of digits whose digit sums may carry out of the word.
    static constexpr std::uint64_t addLow(std::uint64_t a, std::uint64_t b, bool& carry)
    {
        // Each digit is first raised by 16 - Base, so a digit sum that reaches the base carries
        // out of its four bits; the raise is taken back from every digit that did not carry.
        const std::uint64_t raised = a + Raise;
        std::uint64_t total = 0;
        const bool carriedOutOfWord = __builtin_add_overflow(raised, b, &total) |
                                      __builtin_add_overflow(total, std::uint64_t{carry}, &total);
        const std::uint64_t carriesIn = total ^ raised ^ b;  // bit k: a carry came into bit k
        const std::uint64_t carriedOut = (carriesIn >> 4) | (std::uint64_t{carriedOutOfWord} << 60);
        carry = carriedOutOfWord;
        return total - (~carriedOut & LowBits) * (16 - Base);
    }

    /// Adds the top words: sums stay below Base^Capacity, so nothing carries out of them.
    static constexpr std::uint64_t addTop(std::uint64_t a, std::uint64_t b, bool carry)
    {
        const std::uint64_t raised = a + Raise;
        const std::uint64_t total = raised + b + carry;
        const std::uint64_t carriedOut = (total ^ raised ^ b) >> 4;
        return total - (~carriedOut & LowBits) * (16 - Base);
    }

    /// Digit counts of every byte that holds two digits.
    template <typename Counts>
    static constexpr std::array<Counts, 256> pairs = [] {
        std::array<Counts, 256> table{};
        for (unsigned byte = 0; byte < 256; ++byte)
            if ((byte & 0xF) < Base && (byte >> 4) < Base) table[byte] = Counts::of(byte & 0xF) + Counts::of(byte >> 4);
        return table;
    }();

    std::array<std::uint64_t, Words> words_{};
};

}  // namespace quendrix
