#pragma once

#include <array>
#include <cstdint>

namespace quendrix {

/// How often each digit of a base occurs in a number: one lane of LaneBits bits per digit value,
/// packed into 64-bit words. Counts stay below half a lane, so the top bit of every lane is free
/// to guard a lane-wise subtraction, and lane-wise comparisons and sums are a few plain integer
/// operations. Six-bit lanes hold counts up to 31, eight-bit lanes up to 127, sixteen-bit lanes
/// up to 32767.
template <unsigned LaneBits, unsigned Digits>
class BasicDigitCounts {
    static_assert(LaneBits >= 4 && LaneBits <= 16 && Digits >= 2);

public:
    static constexpr unsigned LanesPerWord = 64 / LaneBits;
    static constexpr unsigned MaxBase = Digits;
    static constexpr unsigned MaxCount = (1U << (LaneBits - 1)) - 1;
    static constexpr unsigned BitsPerLane = LaneBits;
    /// The 64-bit words the lanes take.
    static constexpr unsigned WordCount = (Digits + LanesPerWord - 1) / LanesPerWord;

    constexpr BasicDigitCounts() = default;

    /// `count` times the digit `digit`.
    static constexpr BasicDigitCounts of(unsigned digit, unsigned count = 1)
    {
        BasicDigitCounts counts;
        counts.words_[digit / LanesPerWord] = std::uint64_t{count} << shiftOf(digit);
        return counts;
    }

    /// Lanes below `digit` set to all ones, the rest clear.
    static constexpr BasicDigitCounts maskBelow(unsigned digit)
    {
        BasicDigitCounts mask;
        for (unsigned d = 0; d < digit && d < Digits; ++d) mask.words_[d / LanesPerWord] |= LaneMask << shiftOf(d);
        return mask;
    }

    constexpr unsigned operator[](unsigned digit) const
    {
        return static_cast<unsigned>((words_[digit / LanesPerWord] >> shiftOf(digit)) & LaneMask);
    }

    /// One more of `digit`.
    constexpr void add(unsigned digit) { words_[digit / LanesPerWord] += std::uint64_t{1} << shiftOf(digit); }

    constexpr BasicDigitCounts& operator+=(const BasicDigitCounts& other)
    {
        for (std::size_t i = 0; i < Words; ++i) words_[i] += other.words_[i];
        return *this;
    }
    friend constexpr BasicDigitCounts operator+(BasicDigitCounts a, const BasicDigitCounts& b) { return a += b; }

    /// Every lane `factor` times; the products must stay at most MaxCount.
    friend constexpr BasicDigitCounts operator*(BasicDigitCounts a, unsigned factor)
    {
        for (std::size_t i = 0; i < Words; ++i) a.words_[i] *= factor;
        return a;
    }

    /// Lane-wise difference; every lane of `other` must be at most the same lane of this.
    constexpr BasicDigitCounts& operator-=(const BasicDigitCounts& other)
    {
        for (std::size_t i = 0; i < Words; ++i) words_[i] -= other.words_[i];
        return *this;
    }
    friend constexpr BasicDigitCounts operator-(BasicDigitCounts a, const BasicDigitCounts& b) { return a -= b; }

    friend constexpr BasicDigitCounts operator&(BasicDigitCounts a, const BasicDigitCounts& b)
    {
        for (std::size_t i = 0; i < Words; ++i) a.words_[i] &= b.words_[i];
        return a;
    }

    friend constexpr BasicDigitCounts operator|(BasicDigitCounts a, const BasicDigitCounts& b)
    {
        for (std::size_t i = 0; i < Words; ++i) a.words_[i] |= b.words_[i];
        return a;
    }

    friend constexpr bool operator==(const BasicDigitCounts&, const BasicDigitCounts&) = default;

    /// Whether no lane of this exceeds the same lane of `limit`.
    constexpr bool fitsWithin(const BasicDigitCounts& limit) const
    {
        std::uint64_t guards = Guards;
        for (std::size_t i = 0; i < Words; ++i) guards &= (limit.words_[i] | Guards) - words_[i];
        return guards == Guards;
    }

    /// The sum of all lanes; it must stay at most MaxCount.
    constexpr unsigned total() const
    {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < Words; ++i) sum += words_[i];  // lane sums stay below the guard bits
        return static_cast<unsigned>(((sum * OnePerLane) >> (LaneBits * (LanesPerWord - 1))) & LaneMask);
    }

    static constexpr std::uint64_t LaneMask = (std::uint64_t{1} << LaneBits) - 1;
    /// A one in every lane of a word.
    static constexpr std::uint64_t OnePerLane = [] {
        std::uint64_t ones = 0;
        for (unsigned lane = 0; lane < LanesPerWord; ++lane) ones |= std::uint64_t{1} << (LaneBits * lane);
        return ones;
    }();
    /// The top bit of every lane of a word, which counts never reach.
    static constexpr std::uint64_t Guards = OnePerLane << (LaneBits - 1);

    /// Where the lane of `digit` begins in its word, digit / LanesPerWord.
    static constexpr unsigned shiftOf(unsigned digit) { return LaneBits * (digit % LanesPerWord); }

private:
    static constexpr unsigned Words = WordCount;

    std::array<std::uint64_t, Words> words_{};
};

/// Counts in one word, for bases up to ten and numbers up to 31 digits.
template <unsigned Base>
using SmallDigitCounts = BasicDigitCounts<6, Base>;

/// Counts for numbers up to 127 digits.
template <unsigned Base>
using DigitCounts = BasicDigitCounts<8, Base>;

/// Counts for the longest numbers of every base.
template <unsigned Base>
using LongDigitCounts = BasicDigitCounts<16, Base>;

}  // namespace quendrix
