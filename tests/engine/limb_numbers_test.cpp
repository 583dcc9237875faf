// The digit-view sums of the exact test against arbitrary-precision arithmetic, in bases whose
// limb modulus lies below and above 2^63; those of a base chosen at run time against those of
// the same base known when compiling; and the division by an invariant divisor.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "engine/core/digit_base.h"
#include "engine/core/digit_counts.h"
#include "engine/core/number_digits.h"
#include "engine/core/numbers.h"

namespace quendrix {
namespace {

template <unsigned Base>
void checkSums()
{
    using Limbs = LimbNumbers<Base, digitsBelowTwoTo64(Base), 4>;
    const Natural modulus = Limbs::Modulus;
    std::mt19937_64 random(Base);
    for (int i = 0; i < 2000; ++i) {
        // Each limb at random, at 0 or at its largest value, where carries and wraps go wrong.
        const auto randomLimbs = [&] {
            Natural value = 0;
            for (int limb = 0; limb < 3; ++limb) {
                const unsigned kind = random() % 3;
                const Natural digit = kind == 0   ? Natural(random() % Limbs::Modulus)
                                      : kind == 1 ? Natural(modulus - 1)
                                                  : Natural(0);
                value = value * modulus + digit;
            }
            return value;
        };
        const Natural a = randomLimbs();
        const Natural b = randomLimbs();
        SCOPED_TRACE(a.str() + " + " + b.str());
        typename Limbs::Value sum = Limbs::of(a);
        Limbs::add(sum, Limbs::of(b), 4);
        EXPECT_EQ(Limbs::template toNumber<Natural>(sum), a + b);
        EXPECT_EQ(Limbs::less(Limbs::of(a), Limbs::of(b)), a < b);
        EXPECT_FALSE(Limbs::less(sum, Limbs::of(a)));
    }
}

TEST(LimbNumbers, AddAndCompareLikeTheNumbersTheyHold)
{
    checkSums<2>();   // limbs of 2^63
    checkSums<10>();  // 10^19: two limbs can pass 2^64
    checkSums<15>();
    checkSums<36>();
}

TEST(Divider, GivesTheQuotientOfEverySixtyFourBitNumber)
{
    std::vector<std::uint64_t> divisors;
    for (std::uint64_t d = 2; d <= 70; ++d) divisors.push_back(d);
    for (const std::uint64_t d : {1000003ULL, (1ULL << 31) + 1, (1ULL << 32) - 1, 1ULL << 32}) divisors.push_back(d);
    std::mt19937_64 random(64);
    for (const std::uint64_t d : divisors) {
        const Divider divider(d);
        // The edges of the range, multiples and their neighbours, then numbers at random.
        std::vector<std::uint64_t> numbers = {0, 1, d - 1, d, d + 1, ~0ULL, ~0ULL - 1, 1ULL << 63, (1ULL << 63) - 1};
        const std::uint64_t top = ~0ULL / d * d;
        for (const std::uint64_t multiple : {2 * d, top, top - d}) {
            numbers.push_back(multiple - 1);
            numbers.push_back(multiple);
            numbers.push_back(multiple + 1);
        }
        for (int i = 0; i < 2000; ++i) numbers.push_back(random() >> (random() % 64));
        for (const std::uint64_t n : numbers) {
            ASSERT_EQ(divider.quotient(n), n / d) << n << " / " << d;
            ASSERT_EQ(divider.remainder(n), n % d) << n << " % " << d;
        }
    }
}

/// The limbs of a base chosen at run time give what those of the same base known when compiling give.
template <unsigned Base>
void checkRuntimeLimbs()
{
    using BaseT = RuntimeBase<Base, Base>;
    using Counts = DigitCounts<Base>;
    using Fixed = LimbNumbers<Base, digitsBelowTwoTo64(Base), 4>;
    const RuntimeLimbs<BaseT, Counts, 4> limbs{BaseT(Base)};
    ASSERT_EQ(limbs.digits(), digitsBelowTwoTo64(Base));
    std::mt19937_64 random(Base);
    for (int i = 0; i < 1000; ++i) {
        const Natural a = Natural(random()) * random() % (Natural(Fixed::Modulus) * Fixed::Modulus * Fixed::Modulus);
        const Natural b = Natural(random()) * (random() % 7) + (random() % 3 == 0 ? a : Natural(0));
        SCOPED_TRACE(a.str() + " and " + b.str());
        auto runtimeSum = limbs.of(a);
        limbs.add(runtimeSum, limbs.of(b), 4);
        auto fixedSum = Fixed::of(a);
        Fixed::add(fixedSum, Fixed::of(b), 4);
        EXPECT_EQ(runtimeSum, fixedSum);
        EXPECT_EQ(limbs.template toNumber<Natural>(runtimeSum), a + b);
        EXPECT_EQ(decltype(limbs)::less(limbs.of(a), limbs.of(b), 4), a < b);
        const std::uint64_t small = random() % 100;
        constexpr int LimbDigits = digitsBelowTwoTo64(Base);
        EXPECT_EQ(limbs.plus(limbs.of(a), small), (plus<Base, LimbDigits>(Fixed::of(a), small)));
        const int from = static_cast<int>(random() % 20);
        const int to = from + static_cast<int>(random() % 30);
        EXPECT_EQ(limbs.countPositions(limbs.of(a), from, to),
                  (countPositions<Base, LimbDigits, Counts>(Fixed::of(a), from, to)))
            << from << " to " << to;
    }
}

TEST(RuntimeLimbs, AgreeWithTheLimbsOfABaseKnownWhenCompiling)
{
    checkRuntimeLimbs<21>();
    checkRuntimeLimbs<30>();  // a limb modulus above 2^63
    checkRuntimeLimbs<32>();
    checkRuntimeLimbs<36>();
}

TEST(Log2OfInteger, HoldsWhatGccFoldsForEveryInteger)
{
    // The engine chooses heads and number types with these values: a compiler that folded log2
    // otherwise, or a library that computed it otherwise at run time, would cut other tasks.
    static constexpr std::array<double, 2049> Folded = [] {
        std::array<double, 2049> folded{};
        for (unsigned n = 1; n <= 2048; ++n) folded[n] = __builtin_log2(n);
        return folded;
    }();
    for (unsigned n = 1; n <= 2048; ++n) ASSERT_EQ(log2Of(n), Folded[n]) << n;
}

}  // namespace
}  // namespace quendrix
