#pragma once

#include <array>
#include <cstdint>

namespace quendrix {

/// How often each digit occurs in a number: one byte per digit value, for bases up to 16.
/// Counts stay below 128, so the top bit of every byte is free to guard a lane-wise
/// subtraction, and lane-wise comparisons and sums are a few plain integer operations.
class DigitCounts {
public:
    static constexpr unsigned MaxBase = 16;

    constexpr DigitCounts() = default;

    /// `count` times the digit `digit`.
    static constexpr DigitCounts of(unsigned digit, unsigned count = 1)
    {
        DigitCounts counts;
        counts.lanes_[digit / 8] = std::uint64_t{count} << (8 * (digit % 8));
        return counts;
    }

    /// Lanes below `digit` set to all ones, the rest clear.
    static constexpr DigitCounts maskBelow(unsigned digit)
    {
        DigitCounts mask;
        for (unsigned d = 0; d < digit; ++d) mask.lanes_[d / 8] |= std::uint64_t{0xFF} << (8 * (d % 8));
        return mask;
    }

    /// Sets the count of one digit.
    constexpr void setLane(unsigned digit, unsigned count)
    {
        const unsigned shift = 8 * (digit % 8);
        auto& lane = lanes_[digit / 8];
        lane = (lane & ~(std::uint64_t{0xFF} << shift)) | (std::uint64_t{count} << shift);
    }

    constexpr unsigned operator[](unsigned digit) const
    {
        return static_cast<unsigned>((lanes_[digit / 8] >> (8 * (digit % 8))) & 0xFF);
    }

    constexpr DigitCounts& operator+=(const DigitCounts& other)
    {
        lanes_[0] += other.lanes_[0];
        lanes_[1] += other.lanes_[1];
        return *this;
    }
    friend constexpr DigitCounts operator+(DigitCounts a, const DigitCounts& b) { return a += b; }

    /// Lane-wise difference; every lane of `other` must be at most the same lane of this.
    constexpr DigitCounts& operator-=(const DigitCounts& other)
    {
        lanes_[0] -= other.lanes_[0];
        lanes_[1] -= other.lanes_[1];
        return *this;
    }
    friend constexpr DigitCounts operator-(DigitCounts a, const DigitCounts& b) { return a -= b; }

    friend constexpr DigitCounts operator&(DigitCounts a, const DigitCounts& b)
    {
        a.lanes_[0] &= b.lanes_[0];
        a.lanes_[1] &= b.lanes_[1];
        return a;
    }

    friend constexpr bool operator==(const DigitCounts&, const DigitCounts&) = default;

    /// Whether no lane of this exceeds the same lane of `limit`.
    constexpr bool fitsWithin(const DigitCounts& limit) const
    {
        return ((((limit.lanes_[0] | Guards) - lanes_[0]) & ((limit.lanes_[1] | Guards) - lanes_[1])) & Guards) == Guards;
    }

    /// The sum of all lanes; each half of the lanes must add up to less than 256.
    constexpr unsigned total() const
    {
        constexpr std::uint64_t OnePerLane = 0x0101010101010101ULL;
        return static_cast<unsigned>(((lanes_[0] * OnePerLane) >> 56) + ((lanes_[1] * OnePerLane) >> 56));
    }

private:
    static constexpr std::uint64_t Guards = 0x8080808080808080ULL;
    std::array<std::uint64_t, 2> lanes_{};
};

}  // namespace quendrix
