// The digit-view sums of the exact test against arbitrary-precision arithmetic, in bases whose
// limb modulus lies below and above 2^63.

#include <gtest/gtest.h>

#include <random>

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

}  // namespace
}  // namespace quendrix
