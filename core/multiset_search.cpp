#include "core/multiset_search.h"

#include <algorithm>
#include <array>
#include <bit>

namespace quendrix {
namespace {

__extension__ typedef unsigned __int128 Unsigned128;

/// Digit counts packed into ten 6-bit fields, digit d at bit 6d. Counts stay below 32, so
/// the top bit of each field is free to guard a subtraction.
using Packed = std::uint64_t;

constexpr Packed one(unsigned digit) { return Packed{1} << (6 * digit); }

constexpr Packed Guards = [] {
    Packed guards = 0;
    for (unsigned d = 0; d < 10; ++d) guards |= one(d) << 5;
    return guards;
}();

/// The total of all fields.
int sumOfFields(Packed counts)
{
    constexpr Packed OnePerField = Guards >> 5;
    return static_cast<int>(((counts * OnePerField) >> 54) & 63);  // the top field collects them all
}

/// Digit counts of every three-digit group 000 to 999.
constexpr std::array<Packed, 1000> GroupCounts = [] {
    std::array<Packed, 1000> table{};
    for (unsigned v = 0; v < 1000; ++v) table[v] = one(v % 10) + one(v / 10 % 10) + one(v / 100);
    return table;
}();

/// Digit counts of value written with exactly `digits` digits (leading zeros included).
Packed countDigits(std::uint64_t value, int digits)
{
    Packed counts = 0;
    for (; digits >= 3; digits -= 3, value /= 1000) counts += GroupCounts[value % 1000];
    if (digits > 0) counts += GroupCounts[value] - static_cast<unsigned>(3 - digits) * one(0);
    return counts;
}

constexpr std::array<std::uint64_t, 20> PowersOfTen = [] {
    std::array<std::uint64_t, 20> table{};
    std::uint64_t value = 1;
    for (auto& entry : table) {
        entry = value;
        value *= 10;
    }
    return table;
}();

/// Decimal digits of value; 1 for 0.
int digitCount(std::uint64_t value)
{
    value |= 1;  // same digit count, and 0 counts as one digit
    const int bits = std::bit_width(value);
    const int guess = (bits * 1233) >> 12;  // 1233 / 4096 is just above log10(2)
    return guess + 1 - (value < PowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

/// The multiset search for numbers of one length.
class LengthSearch {
public:
    LengthSearch(int length, std::uint64_t first, std::uint64_t last, std::vector<std::uint64_t>& hits)
        : length_(length), first_(first), last_(last), hits_(hits)
    {
        for (std::uint64_t digit = 0; digit < 10; ++digit) {
            std::uint64_t power = digit == 0 ? 0 : 1;
            for (int i = 0; i < length; ++i) power *= digit;
            powers_[digit] = power;
            excessMod9_[digit] = static_cast<unsigned>((power - digit) % 9);
        }
    }

    void run() { chooseCount(9, length_, 0, 0); }

private:
    /// Chooses how often `digit` occurs, given `remaining` free places, the sum so far and
    /// (sum - digit sum) mod 9 of the digits chosen so far.
    void chooseCount(int digit, int remaining, std::uint64_t sum, unsigned excessMod9)
    {
        Packed leading = 0;
        if (digit == 1) {
            // A number and its digit sum agree mod 9; ones and zeros add as much to both.
            if (excessMod9 == 0 && mayHoldANumber(1, remaining, sum, leading)) finish(remaining, sum);
            return;
        }
        if (!mayHoldANumber(digit, remaining, sum, leading)) return;

        // Every number below this point starts with the leading digits: `digit` occurs at least
        // as often as there, and the smaller digits there need places of their own.
        const auto field = static_cast<unsigned>(6 * digit);
        const int atLeast = static_cast<int>((leading >> field) & 63);
        const int atMost = remaining - sumOfFields(leading & ((Packed{1} << field) - 1));

        const std::size_t index = static_cast<std::size_t>(digit);
        const std::uint64_t power = powers_[index];
        const Unsigned128 first = Unsigned128{sum} + Unsigned128{static_cast<unsigned>(atLeast)} * power;
        if (first > last_) return;
        sum = static_cast<std::uint64_t>(first);
        excessMod9 = (excessMod9 + static_cast<unsigned>(atLeast) * excessMod9_[index]) % 9;
        chosen_ += static_cast<unsigned>(atLeast) * one(static_cast<unsigned>(digit));
        for (int count = atLeast; count <= atMost; ++count) {
            if (count > atLeast) {
                sum += power;  // sum stays below last_ + 9^19 < 2^64
                if (sum > last_) break;
                excessMod9 = (excessMod9 + excessMod9_[index]) % 9;
                chosen_ += one(static_cast<unsigned>(digit));
            }
            chooseCount(digit - 1, remaining - count, sum, excessMod9);
        }
        chosen_ &= ~(Packed{63} << field);
    }

    /// Only ones and zeros are left: every sum from here on is sum + (number of ones).
    void finish(int remaining, std::uint64_t sum)
    {
        for (int ones = 0; ones <= remaining; ++ones) {
            const std::uint64_t number = sum + static_cast<std::uint64_t>(ones);
            if (number > last_) break;
            if (number < first_) continue;
            const Packed multiset = chosen_ + static_cast<unsigned>(ones) * one(1) +
                                    static_cast<unsigned>(remaining - ones) * one(0);
            if (countDigits(number, length_) == multiset) hits_.push_back(number);
        }
    }

    /// Whether some completion of the digits above `digit` can give a number in range: the sums
    /// reachable lie in [sum, sum + remaining * digit^n], and the leading digits shared by all
    /// numbers of that interval must fit the multiset. Their counts go to `leading`.
    bool mayHoldANumber(int digit, int remaining, std::uint64_t sum, Packed& leading) const
    {
        const Unsigned128 reach =
            Unsigned128{sum} + Unsigned128{static_cast<unsigned>(remaining)} * powers_[static_cast<std::size_t>(digit)];
        const std::uint64_t low = std::max(sum, first_);
        const std::uint64_t high = reach < last_ ? static_cast<std::uint64_t>(reach) : last_;
        if (low > high) return false;
        if (high - low >= PowersOfTen[static_cast<std::size_t>(length_ - 1)]) return true;

        // Drop the trailing digits in which low and high may differ; what is left is the
        // leading part that every number of the interval shares.
        int skipped = digitCount(high - low) - (high == low ? 1 : 0);
        std::uint64_t prefix = low / PowersOfTen[static_cast<std::size_t>(skipped)];
        for (std::uint64_t other = high / PowersOfTen[static_cast<std::size_t>(skipped)]; prefix != other; ++skipped) {
            prefix /= 10;
            other /= 10;
        }

        const Packed fixed = countDigits(prefix, length_ - skipped);
        leading = fixed;
        // Digits above `digit` are all chosen: none may lead more often than it was chosen.
        const Packed guardsAbove = Guards & ~(one(static_cast<unsigned>(digit) + 1) - 1);
        if ((((chosen_ | Guards) - fixed) & guardsAbove) != guardsAbove) return false;
        // The leading digits up to `digit` must fit into the places still free.
        return sumOfFields(fixed & (one(static_cast<unsigned>(digit) + 1) - 1)) <= remaining;
    }

    int length_;
    std::uint64_t first_;
    std::uint64_t last_;
    std::vector<std::uint64_t>& hits_;
    std::array<std::uint64_t, 10> powers_{};
    std::array<unsigned, 10> excessMod9_{};
    Packed chosen_ = 0;  ///< how often each digit above the current one was chosen
};

}  // namespace

void findNarcissisticNumbers(std::uint64_t first, std::uint64_t last, std::vector<std::uint64_t>& hits)
{
    if (first > last) return;
    const std::size_t before = hits.size();
    for (int length = digitCount(first); length <= digitCount(last); ++length) {
        const std::uint64_t lengthFirst = length == 1 ? 0 : PowersOfTen[static_cast<std::size_t>(length - 1)];
        const std::uint64_t lengthLast = PowersOfTen[static_cast<std::size_t>(length)] - 1;
        LengthSearch(length, std::max(first, lengthFirst), std::min(last, lengthLast), hits).run();
    }
    std::sort(hits.begin() + static_cast<std::ptrdiff_t>(before), hits.end());
}

}  // namespace quendrix
