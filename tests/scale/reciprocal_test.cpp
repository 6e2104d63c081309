// The fit views' divisions by a picture dimension: the multiply-and-shift
// gives the truncated quotient for every divisor a picture can have and
// every numerator the views can form (at most 255 x divisor).
#include <gtest/gtest.h>

#include <cstdint>

#include "scale/reciprocal.h"

namespace {

constexpr uint32_t LARGEST_DIMENSION = 65535;

// Both the quotient and (N x multiplier) >> shift rise with N, one step at
// a time, so they agree on all of 0 .. 255 x d exactly when they agree at
// both sides of every step: q x d - 1 and q x d for q = 1 .. 255. Between
// two steps neither can move.
TEST(ReciprocalTest, ExactAtEveryStepOfEveryDivisor) {
    for (uint32_t d = 1; d <= LARGEST_DIMENSION; ++d) {
        const Reciprocal r = make_reciprocal(d);
        ASSERT_EQ(divide(0, r), 0u) << d;
        for (uint32_t q = 1; q <= 255; ++q) {
            ASSERT_EQ(divide(q * d - 1, r), q - 1) << d << " x " << q << " - 1";
            ASSERT_EQ(divide(q * d, r), q) << d << " x " << q;
        }
        ASSERT_EQ(divide(255 * d + d - 1, r), 255u) << "the top of the range, " << d;
        if (d < 2) continue;
        // The vector lanes' form: a shift of 32 or more, the multiplier
        // shifted up with it and nothing lost off its top.
        const Reciprocal wide = make_wide_reciprocal(d);
        ASSERT_GE(wide.shift, 32u) << d;
        ASSERT_EQ(uint64_t{wide.multiplier}, uint64_t{r.multiplier} << (wide.shift - r.shift)) << d;
        for (uint32_t q = 1; q <= 255; ++q) {
            ASSERT_EQ(divide(q * d - 1, wide), q - 1) << d << " x " << q << " - 1, wide";
            ASSERT_EQ(divide(q * d, wide), q) << d << " x " << q << ", wide";
        }
        ASSERT_EQ(divide(255 * d + d - 1, wide), 255u) << "the top of the range, wide, " << d;
    }
}

// The division the shrink's vector lanes make, one lane at a time.
uint32_t divide_float(uint32_t numerator, float r) { return static_cast<uint32_t>(static_cast<float>(numerator) * r); }

// Single precision: the float product rises with N as well (rounding keeps
// the order), so the same steps decide it, up to the limit and not beyond.
TEST(ReciprocalTest, FloatExactAtEveryStepUpToItsLimit) {
    auto exact = [](uint32_t d) {
        const float r = float_reciprocal(d);
        for (uint32_t q = 1; q <= 255; ++q) {
            if (divide_float(q * d - 1, r) != q - 1 || divide_float(q * d, r) != q) return false;
        }
        return divide_float(0, r) == 0 && divide_float(255 * d + d - 1, r) == 255;
    };
    for (uint32_t d = 2; d <= FLOAT_DIVISOR_LIMIT; ++d) ASSERT_TRUE(exact(d)) << d;
    EXPECT_FALSE(exact(FLOAT_DIVISOR_LIMIT + 1));
}

// The argument above, checked where every numerator can be tried.
TEST(ReciprocalTest, ExactForEveryNumeratorOfSmallDivisors) {
    for (uint32_t d = 1; d <= 300; ++d) {
        const Reciprocal r = make_reciprocal(d);
        for (uint32_t n = 0; n <= 256 * d; ++n) ASSERT_EQ(divide(n, r), n / d) << n << " / " << d;
    }
}

}  // namespace
