// The fit shrink's vector kernels: colour rows across and down in 256-bit
// vectors (AVX2), grey rows across in 128-bit ones (SSSE3), and the vertical
// pass's column loops. Each is a function compiled for its instruction set
// and reached only through the table chosen below, so a processor without
// them (an i486, a Pentium II) never runs an instruction it lacks.
#include "scale/fit_shrink_kernels.h"

#include "picture/pixel_shuffle.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#ifdef MORVANE_BYTE_SHUFFLE
namespace {
// Three-byte pixels, two a step: the six bytes of two pixels spread into
// 16-bit lanes as (c0 of both, c1 of both, c2 of both, 0, 0), so that one
// multiply-add with a (w0, w1) block gives the three components' partial
// sums (c0, c1, c2, 0).
//
// A window of SPAN pixels is read in 16-byte loads 12 bytes apart, each
// holding two steps' pixels and the first of the next; the step masks pick
// a step's pixels from its load. A step past the window's last pixel (the
// second pixel of the last step of an odd span) takes zeros.
struct StepMasks {
    int8_t bytes[8][16];
};

constexpr int32_t loads_of(int32_t span) { return (span - 2) / 4 + 1; }

constexpr StepMasks step_masks(int32_t span) {
    StepMasks masks{};
    const int32_t steps = (span + 1) / 2, loads = loads_of(span);
    for (int32_t s = 0; s < steps && s < 8; ++s) {
        const int32_t load = std::min(loads - 1, s / 2);
        const int32_t base = 6 * s - 12 * load;
        const bool pair = 2 * s + 1 < span;
        for (int32_t j = 0; j < 16; ++j) masks.bytes[s][j] = -1;
        for (int32_t j = 0; j < 3; ++j) {
            masks.bytes[s][4 * j] = static_cast<int8_t>(base + j);
            if (pair) masks.bytes[s][4 * j + 2] = static_cast<int8_t>(base + 3 + j);
        }
    }
    return masks;
}

// Windows up to this width have passes of their own; wider ones load once a step.
constexpr int32_t MAX_UNROLLED_SPAN = 16;

// The bytes a window of `span` pixels reads from its first.
uint32_t window_reach(int32_t span) {
    return span <= MAX_UNROLLED_SPAN ? static_cast<uint32_t>(12 * (loads_of(span) - 1) + 16)
                                     : static_cast<uint32_t>(6 * ((span + 1) / 2 - 1) + 16);
}

// Plain bytes, loaded inside the kernels: no vector value is made before a
// kernel that the processor can run is chosen.
constexpr int8_t COLOUR_SPREAD[16] = {0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1};
// The low byte of each 32-bit lane, c0 c1 c2, and a zero that the next pixel overwrites.
constexpr int8_t QUOTIENT_BYTES[16] = {0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

__attribute__((target("avx2"))) inline __m256i broadcast_bytes(const int8_t (&bytes)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// Eight 32-bit lanes of at most 2^24 divided by a reciprocal whose shift is
// at least 32: each quotient comes out in its own lane, the odd lanes' in
// the high half of their products.
__attribute__((target("avx2"))) inline __m256i divide_lanes(__m256i sums, __m256i multiplier, __m128i shift,
                                                            __m128i odd_shift) {
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(sums, multiplier), shift);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sums, 32), multiplier), odd_shift);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// A picture dimension as the colour passes divide by it: in single
// precision where that is exact (up to FLOAT_DIVISOR_LIMIT), three steps for
// eight lanes, else by the integer reciprocal.
struct LaneDivisor {
    __m256i multiplier;
    __m128i shift, odd_shift;
    __m256 reciprocal;
};

__attribute__((target("avx2"))) inline LaneDivisor lane_divisor(Reciprocal r, float reciprocal) {
    return LaneDivisor{_mm256_set1_epi32(static_cast<int>(r.multiplier)), _mm_cvtsi32_si128(static_cast<int>(r.shift)),
                       _mm_cvtsi32_si128(static_cast<int>(r.shift - 32)), _mm256_set1_ps(reciprocal)};
}

template <bool FLOAT>
__attribute__((target("avx2"))) inline __m256i divide_lanes(__m256i sums, const LaneDivisor& d) {
    if constexpr (FLOAT) {
        return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sums), d.reciprocal));
    } else {
        return divide_lanes(sums, d.multiplier, d.shift, d.odd_shift);
    }
}

// A pair's quotients (c0, c1, c2, 0 of each) as 3 + 3 bytes at `out`; the
// byte after them is overwritten.
__attribute__((target("avx2"))) inline void store_pair(uint8_t* out, __m256i quotients, __m256i gather) {
    const __m256i bytes = _mm256_shuffle_epi8(quotients, gather);
    const int32_t first = _mm256_cvtsi256_si32(bytes);
    const int32_t second = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(out, &first, 4);
    std::memcpy(out + 3, &second, 4);
}

// The sums across of two output pixels, one in each half of a 256-bit
// vector, from their windows' first bytes and their weight blocks. SPAN is
// the widest window when it is small enough to unroll, else 0: then each
// step loads its own pixels and `steps` is the plan's.
template <int32_t SPAN>
__attribute__((target("avx2"), always_inline)) inline __m256i pair_sums(const uint8_t* a, const uint8_t* b,
                                                                        const __m256i* weights, int32_t steps) {
    static constexpr StepMasks masks = step_masks(SPAN);
    constexpr int32_t LOADS = SPAN > 0 ? loads_of(SPAN) : 1;
    __m256i sums = _mm256_setzero_si256();
    if constexpr (SPAN > 0) {
        __m256i pixels[LOADS];
#pragma GCC unroll 8
        for (int32_t m = 0; m < LOADS; ++m) {
            pixels[m] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 12 * m))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 12 * m)), 1);
        }
#pragma GCC unroll 8
        for (int32_t s = 0; s < (SPAN + 1) / 2; ++s) {
            const __m256i mask =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.bytes[s])));
            const __m256i spread_pixels = _mm256_shuffle_epi8(pixels[std::min(LOADS - 1, s / 2)], mask);
            sums = _mm256_add_epi32(sums, _mm256_madd_epi16(spread_pixels, _mm256_load_si256(weights + s)));
        }
    } else {
        const __m256i spread = broadcast_bytes(COLOUR_SPREAD);
        for (int32_t s = 0; s < steps; ++s) {
            const __m256i pixels = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 6 * s))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 6 * s)), 1);
            sums = _mm256_add_epi32(
                sums, _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, spread), _mm256_load_si256(weights + s)));
        }
    }
    return sums;
}

// What a row pass does with a pair's quotients across (see RowKind).
template <RowKind KIND, bool FLOAT>
__attribute__((target("avx2"), always_inline)) inline void put_pair(__m256i across, __m256i* column, uint8_t* out,
                                                                    __m256i weight, __m256i carry,
                                                                    const LaneDivisor& height, __m256i gather) {
    if constexpr (KIND == SCALED_ROW) {
        store_pair(out, across, gather);
    } else if constexpr (KIND == ADDED_ROW) {
        _mm256_store_si256(column, _mm256_add_epi32(_mm256_load_si256(column), _mm256_madd_epi16(across, weight)));
    } else {
        const __m256i total = _mm256_add_epi32(_mm256_load_si256(column), _mm256_madd_epi16(across, weight));
        _mm256_store_si256(column, _mm256_madd_epi16(across, carry));
        store_pair(out, divide_lanes<FLOAT>(total, height), gather);
    }
}

// Over the plan's pairs of output pixels; GROUP pairs go through each stage
// together, so that the processor has their independent work side by side.
template <int32_t SPAN, RowKind KIND, bool FLOAT>
__attribute__((target("avx2"))) void colour_pairs(const uint8_t* row, const RowTarget& target) {
    constexpr int32_t GROUP = 4;
    const int32_t steps = SPAN > 0 ? (SPAN + 1) / 2 : shrink_plan.slots / COLOUR_STEP;
    const __m256i gather = broadcast_bytes(QUOTIENT_BYTES);
    const LaneDivisor width = lane_divisor(shrink_plan.width, shrink_plan.width_float);
    const LaneDivisor height = lane_divisor(shrink_plan.height, shrink_plan.height_float);
    // (weight, 0) word pairs: a multiply-add of a quotient lane with them is their product
    const __m256i weight = _mm256_set1_epi32(static_cast<int>(target.weight));
    const __m256i carry = _mm256_set1_epi32(static_cast<int>(target.carry));
    const __m256i* weights = reinterpret_cast<const __m256i*>(shrink_plan.weights);
    // locals, so that the stores below cannot make the compiler read them again
    __m256i* column = reinterpret_cast<__m256i*>(target.sums);
    uint8_t* out = target.bytes;
    const uint32_t* first = shrink_plan.first;
    const int32_t pairs = shrink_plan.vector_pixels / 2;
    int32_t p = 0;
    for (; p + GROUP <= pairs; p += GROUP, first += 2 * GROUP, weights += GROUP * steps, out += 6 * GROUP) {
        __m256i sums[GROUP];
#pragma GCC unroll 4
        for (int32_t g = 0; g < GROUP; ++g)
            sums[g] = pair_sums<SPAN>(row + first[2 * g], row + first[2 * g + 1], weights + g * steps, steps);
#pragma GCC unroll 4
        for (int32_t g = 0; g < GROUP; ++g) sums[g] = divide_lanes<FLOAT>(sums[g], width);
#pragma GCC unroll 4
        for (int32_t g = 0; g < GROUP; ++g)
            put_pair<KIND, FLOAT>(sums[g], KIND == SCALED_ROW ? column : column + g, out + 6 * g, weight, carry, height,
                                  gather);
        if constexpr (KIND != SCALED_ROW) column += GROUP;
    }
    for (; p < pairs; ++p, first += 2, weights += steps, out += 6) {
        const __m256i across =
            divide_lanes<FLOAT>(pair_sums<SPAN>(row + first[0], row + first[1], weights, steps), width);
        put_pair<KIND, FLOAT>(across, column, out, weight, carry, height, gather);
        if constexpr (KIND != SCALED_ROW) ++column;
    }
}

// The three passes for a window of `span` pixels, by either division.
using ColourPasses = std::array<RowPass, 3>;

template <int32_t SPAN, bool FLOAT>
constexpr ColourPasses passes_for() {
    return {colour_pairs<SPAN, SCALED_ROW, FLOAT>, colour_pairs<SPAN, ADDED_ROW, FLOAT>,
            colour_pairs<SPAN, FINISHING_ROW, FLOAT>};
}

template <int32_t... SPANS>
ColourPasses colour_passes(int32_t span, bool in_float, std::integer_sequence<int32_t, SPANS...>) {
    static constexpr ColourPasses table[][2] = {{passes_for<SPANS, false>(), passes_for<SPANS, true>()}...};
    return table[span <= MAX_UNROLLED_SPAN ? span : 0][in_float ? 1 : 0];
}

// Grey pixels, eight a step.
__attribute__((target("ssse3"))) void grey_across(const uint8_t* row, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const int32_t steps = shrink_plan.slots / GREY_STEP;
    for (int32_t k = 0; k < shrink_plan.vector_pixels; ++k) {
        const uint8_t* in = row + shrink_plan.first[k];
        const __m128i* weights = reinterpret_cast<const __m128i*>(weight_blocks(k));
        __m128i sums = _mm_setzero_si128();
        for (int32_t s = 0; s < steps; ++s, in += 8, weights += 2) {
            const __m128i pixels = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), zero);
            sums = _mm_add_epi32(sums, _mm_madd_epi16(pixels, _mm_load_si128(weights)));
        }
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
        out[k] = static_cast<uint8_t>(divide(static_cast<uint32_t>(_mm_cvtsi128_si32(sums)), shrink_plan.width));
    }
}

__attribute__((target("avx2"))) inline __m256i widen(const uint8_t* bytes) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
}

// The column loops eight bytes a step; they return the bytes done. A weight
// goes in as (weight, 0) word pairs, so a multiply-add of a widened byte
// with it is their product.
__attribute__((target("avx2"))) size_t add_rows_wide(const uint8_t* scaled, uint32_t* sums, size_t bytes,
                                                     uint32_t weight) {
    const __m256i w = _mm256_set1_epi32(static_cast<int>(weight));
    size_t j = 0;
    for (; j + 8 <= bytes; j += 8) {
        __m256i* s = reinterpret_cast<__m256i*>(sums + j);
        _mm256_storeu_si256(s, _mm256_add_epi32(_mm256_loadu_si256(s), _mm256_madd_epi16(widen(scaled + j), w)));
    }
    return j;
}

__attribute__((target("avx2"))) size_t finish_rows_wide(const uint8_t* scaled, uint32_t* sums, uint8_t* out,
                                                        size_t bytes, uint32_t part, uint32_t carry, Reciprocal r) {
    const __m256i part_w = _mm256_set1_epi32(static_cast<int>(part));
    const __m256i carry_w = _mm256_set1_epi32(static_cast<int>(carry));
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(r.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(r.shift));
    const __m128i odd_shift = _mm_cvtsi32_si128(static_cast<int>(r.shift - 32));
    size_t j = 0;
    for (; j + 8 <= bytes; j += 8) {
        __m256i* s = reinterpret_cast<__m256i*>(sums + j);
        const __m256i x = widen(scaled + j);
        const __m256i q = divide_lanes(_mm256_add_epi32(_mm256_loadu_si256(s), _mm256_madd_epi16(x, part_w)),
                                       multiplier, shift, odd_shift);
        _mm256_storeu_si256(s, _mm256_madd_epi16(x, carry_w));
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
    }
    return j;
}

// The colour passes' entry in the table: the passes for this window, and
// the bytes a window reads.
uint32_t colour_passes_wide(int32_t span, bool in_float, RowPass passes[3]) {
    const ColourPasses chosen =
        colour_passes(span, in_float, std::make_integer_sequence<int32_t, MAX_UNROLLED_SPAN + 1>{});
    std::copy(chosen.begin(), chosen.end(), passes);
    return window_reach(span);
}

}  // namespace
#endif

namespace {

ShrinkKernels choose_shrink_kernels() {
    ShrinkKernels kernels{};
#ifdef MORVANE_BYTE_SHUFFLE
    __builtin_cpu_init();  // this runs among the static constructors, perhaps before the library's own
    if (__builtin_cpu_supports("ssse3")) kernels.grey_across = grey_across;
    if (__builtin_cpu_supports("avx2")) {
        kernels.colour_passes = colour_passes_wide;
        kernels.add_rows = add_rows_wide;
        kernels.finish_rows = finish_rows_wide;
    }
#endif
    return kernels;
}

}  // namespace

const ShrinkKernels shrink_kernels = choose_shrink_kernels();
