// The packed digits' arithmetic against plain digit arrays, in every digit width and for one to
// three words: sums, shared leading digits and digit counts over every span of positions, of
// all words and of the lowest ones alone.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/core/digit_counts.h"
#include "engine/core/packed_digits.h"

namespace quendrix {
namespace {

/// Digits of a base in a number of words, counted in lanes of LaneBits bits: the counts of more
/// words are looked up in other tables.
template <unsigned Base, int Words, unsigned LaneBits = 8>
struct Case {
    using Packed = PackedDigits<Base, Words>;
    using Counts = BasicDigitCounts<LaneBits, Base>;
    using Digits = std::vector<unsigned>;  // least significant first, Packed::Capacity of them

    std::mt19937_64 random{Base * 100 + Words};

    /// Random digits below `top`, zeros from there up; runs of the largest digit and of zeros are
    /// frequent, as they are where carries and word edges go wrong.
    Digits randomDigits(int top)
    {
        Digits digits(Packed::Capacity, 0);
        const unsigned style = random() % 3;
        for (int i = 0; i < top; ++i)
            digits[i] = style == 0   ? static_cast<unsigned>(random() % Base)
                        : style == 1 ? (random() % 4 == 0 ? static_cast<unsigned>(random() % Base) : Base - 1)
                                     : (random() % 4 == 0 ? static_cast<unsigned>(random() % Base) : 0);
        return digits;
    }

    static Packed pack(const Digits& digits)
    {
        Packed packed;
        for (int i = 0; i < Packed::Capacity; ++i) packed.setDigit(i, digits[i]);
        return packed;
    }

    static Digits unpack(const Packed& packed)
    {
        Digits digits(Packed::Capacity);
        for (int i = 0; i < Packed::Capacity; ++i) digits[i] = packed.digit(i);
        return digits;
    }

    static Digits sum(const Digits& a, const Digits& b)
    {
        Digits result(a.size());
        unsigned carry = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const unsigned total = a[i] + b[i] + carry;
            result[i] = total % Base;
            carry = total / Base;
        }
        return result;
    }

    static int agreeing(const Digits& a, const Digits& b)
    {
        for (int i = Packed::Capacity - 1; i >= 0; --i)
            if (a[i] != b[i]) return i + 1;
        return 0;
    }

    /// The digits below `end`, zeros from there up.
    static Digits below(const Digits& digits, int end)
    {
        Digits result(digits.begin(), digits.begin() + end);
        result.resize(digits.size(), 0);
        return result;
    }

    /// The same for the lowest Active words only, as the search uses them once the words above
    /// are shared: sums of those words that do not carry out of them, with the words above
    /// kept; shared digits and counts within them.
    template <int Active>
    static void checkLowWords(const Digits& a, const Digits& b, const Digits& c)
    {
        SCOPED_TRACE(testing::Message() << Active << " active words");
        constexpr int Low = Active * Packed::DigitsPerWord;
        const Digits lowSum = sum(below(a, Low), below(b, Low));
        if (lowSum[Low] == 0) {
            Digits expected = a;
            std::copy(lowSum.begin(), lowSum.begin() + Low, expected.begin());
            ASSERT_EQ(unpack(plusRaised<Active>(pack(a), pack(b).raised())), expected);
        }

        ASSERT_EQ(agreeingFrom<Active>(pack(a), pack(c)), agreeing(below(a, Low), below(c, Low)));

        for (int to = 1; to <= Low; ++to)
            for (int start = 0; start < to; ++start) {
                Counts expected;
                for (int i = start; i < to; ++i) expected.add(a[i]);
                ASSERT_EQ((pack(a).template countDigits<Counts, Active>(start, to)), expected)
                    << "positions " << start << " to " << to;
            }
    }

    void run()
    {
        SCOPED_TRACE(testing::Message() << "base " << Base << ", " << Words << " words, lanes of " << LaneBits
                                        << " bits");
        for (int round = 0; round < 300; ++round) {
            // The top digit stays zero, so the sum fits.
            const Digits a = randomDigits(Packed::Capacity - 1);
            const Digits b = randomDigits(static_cast<int>(random() % Packed::Capacity));
            const Packed packedA = pack(a);
            const Packed packedB = pack(b);
            ASSERT_EQ(unpack(packedA), a);
            ASSERT_EQ(unpack(packedA + packedB), sum(a, b));
            ASSERT_EQ(unpack(plusRaised(packedA, packedB.raised())), sum(a, b));
            ASSERT_EQ(packedB.raised().unraised(), packedB);

            // The second number shares the first's digits from a random position up.
            Digits c = a;
            const int from = static_cast<int>(random() % (Packed::Capacity + 1));
            const Digits low = randomDigits(from);
            std::copy(low.begin(), low.begin() + from, c.begin());
            ASSERT_EQ(agreeingFrom(packedA, pack(c)), agreeing(a, c));
            ASSERT_EQ(agreeingFrom(pack(c), packedA), agreeing(a, c));

            for (int to = 1; to <= Packed::Capacity; ++to)
                for (int start = 0; start < to; ++start) {
                    Counts expected;
                    for (int i = start; i < to; ++i) expected.add(a[i]);
                    ASSERT_EQ(packedA.template countDigits<Counts>(start, to), expected)
                        << "positions " << start << " to " << to;
                }

            // The cases have at most three words.
            if constexpr (Words > 1) checkLowWords<1>(a, b, c);
            if constexpr (Words > 2) checkLowWords<2>(a, b, c);
        }
    }
};

TEST(PackedDigits, MatchPlainDigitsInEveryDigitWidth)
{
    Case<3, 1>().run();
    Case<10, 2>().run();
    Case<11, 3>().run();
    Case<16, 2>().run();
    Case<17, 1>().run();
    Case<20, 2, 16>().run();
    Case<24, 3, 16>().run();
    Case<32, 3>().run();
    Case<32, 2, 16>().run();
    Case<33, 2>().run();
    Case<36, 3>().run();
}

}  // namespace
}  // namespace quendrix
