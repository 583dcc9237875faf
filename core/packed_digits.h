#pragma once

#include <array>
#include <bit>
#include <compare>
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

    /// The digit at `position` (0 is the least significant).
    constexpr unsigned digit(int position) const
    {
        return static_cast<unsigned>(words_[static_cast<std::size_t>(position / DigitsPerWord)] >>
                                     (4 * (position % DigitsPerWord))) & 0xF;
    }
    constexpr void setDigit(int position, unsigned value)
    {
        auto& word = words_[static_cast<std::size_t>(position / DigitsPerWord)];
        const int shift = 4 * (position % DigitsPerWord);
        word = (word & ~(std::uint64_t{0xF} << shift)) | (std::uint64_t{value} << shift);
    }

    /// The sum; it must stay below Base^Capacity.
    friend constexpr PackedDigits operator+(const PackedDigits& a, const PackedDigits& b)
    {
        // Each digit is first raised by 16 - Base, so a digit sum that reaches the base carries
        // out of its four bits; the raise is taken back from every digit that did not carry.
        constexpr std::uint64_t LowBits = 0x1111111111111111ULL;
        constexpr std::uint64_t Raise = (16 - Base) * LowBits;
        PackedDigits sum;
        bool carry = false;
        for (std::size_t i = 0; i < Words; ++i) {
            const std::uint64_t raised = a.words_[i] + Raise;
            std::uint64_t total = 0;
            // The top word never carries out: sums stay below Base^Capacity.
            const bool overflow = i + 1 < Words && (__builtin_add_overflow(raised, b.words_[i], &total) |
                                                    __builtin_add_overflow(total, std::uint64_t{carry}, &total));
            if (i + 1 == Words) total = raised + b.words_[i] + carry;
            const std::uint64_t carriesIn = total ^ raised ^ b.words_[i];  // bit k: a carry came into bit k
            const std::uint64_t carriedOut = (carriesIn >> 4) | (std::uint64_t{overflow} << 60);
            sum.words_[i] = total - (~carriedOut & LowBits) * (16 - Base);
            carry = overflow;
        }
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
            if (bitShift != 0 && from + 1 < Words) word |= words_[static_cast<std::size_t>(from + 1)] << (64 - bitShift);
            result.setWord(i, word);
        }
        return result;
    }

    constexpr std::uint64_t word(int index) const { return words_[static_cast<std::size_t>(index)]; }
    constexpr void setWord(int index, std::uint64_t value) { words_[static_cast<std::size_t>(index)] = value; }

    friend constexpr bool operator==(const PackedDigits&, const PackedDigits&) = default;
    friend constexpr std::strong_ordering operator<=>(const PackedDigits& a, const PackedDigits& b)
    {
        for (std::size_t i = Words; i-- > 0;)
            if (a.words_[i] != b.words_[i]) return a.words_[i] <=> b.words_[i];
        return std::strong_ordering::equal;
    }

    /// The lowest position from which a and b hold the same digits; 0 when they are equal.
    friend constexpr int agreeingFrom(const PackedDigits& a, const PackedDigits& b)
    {
        for (std::size_t i = Words; i-- > 0;) {
            const std::uint64_t differing = a.words_[i] ^ b.words_[i];
            if (differing != 0) return static_cast<int>(i) * DigitsPerWord + (std::bit_width(differing) + 3) / 4;
        }
        return 0;
    }

    /// How often each digit occurs at the positions [from, to).
    [[gnu::always_inline]] constexpr DigitCounts countDigits(int from, int to) const
    {
        const int width = to - from;
        if (width <= 6 && (Words == 1 || from / DigitsPerWord == (to - 1) / DigitsPerWord)) {
            // The common case: a few digits of one word, counted two at a time.
            const std::uint64_t word = words_[static_cast<std::size_t>(from / DigitsPerWord)];
            const std::uint64_t digits = (word >> (4 * (from % DigitsPerWord))) & ((std::uint64_t{1} << (4 * width)) - 1);
            return Pairs[digits & 0xFF] + Pairs[(digits >> 8) & 0xFF] + Pairs[(digits >> 16) & 0xFF] -
                   DigitCounts::of(0, static_cast<unsigned>(6 - width));
        }
        DigitCounts counts;
        for (int position = from; position < to; ++position) counts += DigitCounts::of(digit(position));
        return counts;
    }

private:
    /// Digit counts of every byte that holds two digits.
    static constexpr std::array<DigitCounts, 256> Pairs = [] {
        std::array<DigitCounts, 256> pairs{};
        for (unsigned byte = 0; byte < 256; ++byte)
            if ((byte & 0xF) < Base && (byte >> 4) < Base)
                pairs[byte] = DigitCounts::of(byte & 0xF) + DigitCounts::of(byte >> 4);
        return pairs;
    }();

    std::array<std::uint64_t, Words> words_{};
};

}  // namespace quendrix
