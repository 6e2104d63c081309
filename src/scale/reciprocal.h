// Division by a picture dimension as a multiply and a shift.
//
// The fit views divide weighted sums of components by the picture's width
// or height: sums of 8-bit values whose weights total the divisor, so a
// numerator never exceeds 255 x divisor, below 2^24 for every dimension a
// picture can have (at most 65535). For such numerators N,
//   N / divisor, truncated, = (N x multiplier) >> shift
// with shift = 24 + ceil(log2 divisor) and multiplier = ceil(2^shift /
// divisor): the multiplier exceeds 2^shift / divisor by e / divisor with
// e < divisor <= 2^(shift - 24), so the product exceeds N / divisor by
// N x e / (divisor x 2^shift) < 1 / divisor, too little to carry it past the
// next integer. The multiplier fits in 25 bits and the product in 49.
#pragma once

#include <cmath>
#include <cstdint>

struct Reciprocal {
    uint32_t multiplier = 1;
    uint32_t shift = 0;
};

// Exact for numerators below 2^24 and divisors 1 .. 2^24.
constexpr Reciprocal make_reciprocal(uint32_t divisor) {
    uint32_t bits = 0;  // ceil(log2 divisor)
    while ((uint64_t{1} << bits) < divisor) ++bits;
    const uint32_t shift = 24 + bits;
    const uint64_t multiplier = ((uint64_t{1} << shift) + divisor - 1) / divisor;
    return Reciprocal{static_cast<uint32_t>(multiplier), shift};
}

constexpr uint32_t divide(uint32_t numerator, Reciprocal r) {
    return static_cast<uint32_t>((uint64_t{numerator} * r.multiplier) >> r.shift);
}

// The same quotients with a shift of at least 32, for vector lanes that
// take a quotient from the high half of a 64-bit product: the multiplier
// doubled as often as the shift grows, (N x m x 2^j) >> (shift + j) being
// (N x m) >> shift. The multiplier stays below 2^32 for divisors from 2 up
// and the product below 2^56.
constexpr Reciprocal make_wide_reciprocal(uint32_t divisor) {
    Reciprocal r = make_reciprocal(divisor);
    if (r.shift < 32) {
        r.multiplier <<= 32 - r.shift;
        r.shift = 32;
    }
    return r;
}

// Division in single precision: for numerators below 256 x divisor,
//   N / divisor, truncated, = trunc(float(N) x r)
// with r the nearest float at or above 1 / divisor, for every divisor from
// 2 to FLOAT_DIVISOR_LIMIT (float(N) is exact below 2^24; the product's
// rounding can carry N = q x divisor - 1 up to q for larger divisors).
constexpr uint32_t FLOAT_DIVISOR_LIMIT = 28993;

inline float float_reciprocal(uint32_t divisor) {
    float r = static_cast<float>(1.0 / divisor);
    if (static_cast<double>(r) * divisor < 1.0) r = std::nextafter(r, 1.0f);  // the product is exact in double
    return r;
}
