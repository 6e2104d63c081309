// Fit to screen, shrinking: the whole picture reduced by n/1024 to fit the
// screen, centred, every output pixel the area-weighted mean of the picture
// pixels it covers.
//
// Both passes spread weights the same way: each source pixel (or row) brings
// fit_width (fit_height) units and each output pixel (row) collects
// src_width (src_height); a source unit that straddles the end of an output
// unit is split between the two. Divisions happen only when an output pixel
// or row is complete, as multiplies by an exact reciprocal.
//
// The horizontal pass reads each picture row where it lies in the store.
// Which source pixels an output pixel covers, and with what weights, is the
// same on every row, so it is worked out once per view into a plan: for each
// output pixel the first source pixel of a window of `slots` pixels and the
// weight of each (0 past its span). Each output pixel is then a fixed run of
// multiply-adds with no test on the way.
//
// Colour rows go through one pass that scales a row across and, while the
// row's results are still in registers, adds them into the column sums (and
// on the row that completes an output row, finishes it). The order of the
// sums stays the same: each row's results are divided and truncated across
// before they are summed down.
#include "platform/pc.h"
#include "scale/fit.h"
#include "scale/reciprocal.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"
#include "vesa/messages.h"
#include "vesa/options.h"
#include "vesa/palette.h"
#include "view/pixel_shuffle.h"
#include "view/viewport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#ifdef MORVANE_BYTE_SHUFFLE
#include <immintrin.h>
#endif

namespace {

// What a colour row pass does with each pair of output pixels once it has
// divided them across: writes their bytes to the scaled row, adds them into
// the column sums, or adds them and finishes the output row.
enum RowKind { SCALED_ROW, ADDED_ROW, FINISHING_ROW };

// The rows' side of a pass: where its bytes go, the column sums and the
// vertical weights of the row (for a finishing row, the part that ends the
// output row and the carry that starts the next one).
struct RowTarget {
    uint8_t* bytes;
    uint32_t* sums;
    uint32_t weight;
    uint32_t carry;
};

using RowPass = void (*)(const uint8_t* row, const RowTarget& target);

// The horizontal pass's plan. Weights are 16-bit, laid out as the vector
// steps read them: for three-byte pixels one 16-byte block per two pixels
// (w0, w1 repeated four times), for grey pixels one block per eight pixels;
// see weight_blocks for the order of the blocks.
struct ShrinkPlan {
    int32_t components = 3;      // 3 for colour, 1 for grey
    int32_t slots = 0;           // window width in pixels, a whole number of steps
    int32_t vector_pixels = 0;   // output pixels [0, vector_pixels) take the vector step
    uint32_t* first = nullptr;   // per output pixel: byte offset of its window in the row
    int16_t* weights = nullptr;  // per output pixel: slots / step blocks of 8
    void* block = nullptr;       // the one allocation behind first and weights
    Reciprocal width;            // division by src_width
    Reciprocal height;           // division by src_height
    float width_float = 0;       // the same in single precision, where exact
    float height_float = 0;
    // Colour rows with 256-bit vectors: one pass per kind of row, and
    // whether the column sums take the passes' own layout (below).
    RowPass passes[3] = {nullptr, nullptr, nullptr};
    bool merged = false;
    uint32_t* merged_sums = nullptr;  // the column sums in that layout, on a 32-byte boundary
};

ShrinkPlan plan;

constexpr int32_t COLOUR_STEP = 2;  // pixels per weight block
constexpr int32_t GREY_STEP = 8;

// 256-bit vectors (AVX2), asked once.
bool have_wide_vectors() {
#ifdef MORVANE_BYTE_SHUFFLE
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
#else
    return false;
#endif
}

// Output pixel k covers source units [k x src, (k+1) x src); source pixel i
// covers [i x fit, (i+1) x fit).
struct Span {
    uint32_t first, last;
};

Span span_of(int64_t k, int64_t src, int64_t fit) {
    return Span{static_cast<uint32_t>(k * src / fit), static_cast<uint32_t>(((k + 1) * src - 1) / fit)};
}

uint32_t overlap(int64_t i, int64_t k, int64_t src, int64_t fit) {
    const int64_t lo = std::max(i * fit, k * src), hi = std::min((i + 1) * fit, (k + 1) * src);
    return static_cast<uint32_t>(hi - lo);
}

// The weight blocks of output pixel k. Two neighbouring output pixels take
// turns block by block, (k step 0, k+1 step 0, k step 1, ...), so that a
// 256-bit step finds the blocks of both side by side.
int16_t* weight_blocks(int32_t k) {
    const int32_t step = plan.components == 3 ? COLOUR_STEP : GREY_STEP;
    const size_t steps = static_cast<size_t>(plan.slots / step);
    return plan.weights + ((static_cast<size_t>(k / 2) * steps * 2) + (k % 2)) * 8;
}

// Output pixel k by the plain rule, for the last pixels, whose windows
// would reach past the row, and for processors without the vector steps.
void shrink_pixel(const uint8_t* row, uint8_t* out, int32_t k) {
    const int64_t src = fit_state.src_width, fit = fit_state.fit_width;
    const Span span = span_of(k, src, fit);
    const int32_t c = plan.components;
    uint32_t sums[3] = {0, 0, 0};
    for (uint32_t i = span.first; i <= span.last; ++i) {
        const uint32_t w = overlap(i, k, src, fit);
        for (int32_t j = 0; j < c; ++j) sums[j] += row[static_cast<size_t>(i) * c + j] * w;
    }
    for (int32_t j = 0; j < c; ++j) {
        out[static_cast<size_t>(k) * c + j] = static_cast<uint8_t>(divide(sums[j], plan.width));
    }
}

// In the passes' own layout the column sums of a pair of output pixels are
// eight lanes, (c0, c1, c2, 0) of each; this is component j of pixel k.
size_t merged_lane(int32_t k, int32_t j) { return static_cast<size_t>(k / 2) * 8 + (k % 2) * 4 + j; }

// The pixels after the vector pairs, by the plain rule, into the passes'
// layout: scaled across into the scaled row first.
void merged_tail(const uint8_t* row, RowKind kind, const RowTarget& target) {
    uint8_t* scaled = fit_state.scaled_row;
    for (int32_t k = plan.vector_pixels; k < fit_state.fit_width; ++k) {
        shrink_pixel(row, scaled, k);
        for (int32_t j = 0; j < 3; ++j) {
            const uint32_t value = scaled[static_cast<size_t>(k) * 3 + j];
            uint32_t& sum = target.sums[merged_lane(k, j)];
            if (kind == ADDED_ROW) {
                sum += value * target.weight;
            } else {
                target.bytes[static_cast<size_t>(k) * 3 + j] =
                    static_cast<uint8_t>(divide(sum + value * target.weight, plan.height));
                sum = value * target.carry;
            }
        }
    }
}

#ifdef MORVANE_BYTE_SHUFFLE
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

const __m128i COLOUR_SPREAD = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
// The low byte of each 32-bit lane, c0 c1 c2, and a zero that the next pixel overwrites.
const __m128i QUOTIENT_BYTES = _mm_setr_epi8(0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);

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
        const __m256i spread = _mm256_broadcastsi128_si256(COLOUR_SPREAD);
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
    const int32_t steps = SPAN > 0 ? (SPAN + 1) / 2 : plan.slots / COLOUR_STEP;
    const __m256i gather = _mm256_broadcastsi128_si256(QUOTIENT_BYTES);
    const LaneDivisor width = lane_divisor(plan.width, plan.width_float);
    const LaneDivisor height = lane_divisor(plan.height, plan.height_float);
    // (weight, 0) word pairs: a multiply-add of a quotient lane with them is their product
    const __m256i weight = _mm256_set1_epi32(static_cast<int>(target.weight));
    const __m256i carry = _mm256_set1_epi32(static_cast<int>(target.carry));
    const __m256i* weights = reinterpret_cast<const __m256i*>(plan.weights);
    // locals, so that the stores below cannot make the compiler read them again
    __m256i* column = reinterpret_cast<__m256i*>(target.sums);
    uint8_t* out = target.bytes;
    const uint32_t* first = plan.first;
    const int32_t pairs = plan.vector_pixels / 2;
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
__attribute__((target("ssse3"))) void shrink_grey_vector(const uint8_t* row, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const int32_t steps = plan.slots / GREY_STEP;
    for (int32_t k = 0; k < plan.vector_pixels; ++k) {
        const uint8_t* in = row + plan.first[k];
        const __m128i* weights = reinterpret_cast<const __m128i*>(weight_blocks(k));
        __m128i sums = _mm_setzero_si128();
        for (int32_t s = 0; s < steps; ++s, in += 8, weights += 2) {
            const __m128i pixels = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)), zero);
            sums = _mm_add_epi32(sums, _mm_madd_epi16(pixels, _mm_load_si128(weights)));
        }
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
        out[k] = static_cast<uint8_t>(divide(static_cast<uint32_t>(_mm_cvtsi128_si32(sums)), plan.width));
    }
}
#endif

// The largest number of source pixels one output pixel covers.
int32_t widest_span(int64_t src, int64_t fit) {
    uint32_t widest = 0;
    for (int64_t k = 0; k < fit; ++k) {
        const Span span = span_of(k, src, fit);
        widest = std::max(widest, span.last - span.first + 1);
    }
    return static_cast<int32_t>(widest);
}

}  // namespace

int32_t shrink_ratio(uint32_t width, uint32_t height) {
    const uint32_t screen_width = display_mode.width;
    const uint32_t screen_height = display_mode.height;
    uint32_t n = 1024;
    while (n > 0 && (width * n / 1024 > screen_width || height * n / 1024 > screen_height)) {
        --n;
    }
    return static_cast<int32_t>(n);
}

int open_shrink_plan() {
    const int64_t src = fit_state.src_width, fit = fit_state.fit_width;
    plan.components = static_cast<int32_t>(store_pixel_size());  // rows are read as they are stored
    plan.width = make_reciprocal(static_cast<uint32_t>(src));
    plan.vector_pixels = 0;
    plan.slots = 0;
    plan.merged = false;
    // The vector step needs 16-bit weights (at most fit_width) and a window
    // that stays inside the row; the colour lanes divide with a shift of 32
    // or more, which takes a width of 2 or more.
    const bool vector =
        (plan.components == 1 ? have_byte_shuffle() : have_wide_vectors()) && fit > 0 && fit <= 32767 && src >= 2;
    if (!vector) return 0;
    const int32_t step = plan.components == 3 ? COLOUR_STEP : GREY_STEP;
    const int32_t span = widest_span(src, fit);
    const int32_t slots = (span + step - 1) / step * step;
    const uint64_t row_bytes = static_cast<uint64_t>(src) * plan.components;
    const uint64_t blocks = static_cast<uint64_t>(fit + 1) / 2 * 2 * (slots / step);
    const uint64_t bytes = blocks * 16 + static_cast<uint64_t>(fit) * 4 + 32;
    plan.block = pc::heap_alloc(bytes, nullptr);
    if (plan.block == nullptr) return -1;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(plan.block) + 31) & ~uintptr_t{31};
    plan.weights = reinterpret_cast<int16_t*>(aligned);
    plan.first = reinterpret_cast<uint32_t*>(aligned + blocks * 16);
    plan.slots = slots;
    // The bytes a window reads from its first: 16 from each load of the colour
    // passes, 8 from each step's first pixel of the grey one.
    uint64_t reach = static_cast<uint64_t>(slots - step) + 8;
#ifdef MORVANE_BYTE_SHUFFLE
    if (plan.components == 3) {
        plan.width = make_wide_reciprocal(static_cast<uint32_t>(src));
        plan.width_float = float_reciprocal(static_cast<uint32_t>(src));
        const bool in_float = src <= FLOAT_DIVISOR_LIMIT && fit_state.src_height <= int64_t{FLOAT_DIVISOR_LIMIT};
        const ColourPasses passes =
            colour_passes(span, in_float, std::make_integer_sequence<int32_t, MAX_UNROLLED_SPAN + 1>{});
        std::copy(passes.begin(), passes.end(), plan.passes);
        reach = window_reach(span);
    }
#endif
    std::memset(plan.weights, 0, blocks * 16);
    for (int64_t k = 0; k < fit; ++k) {
        const Span span_k = span_of(k, src, fit);
        const uint64_t first = static_cast<uint64_t>(span_k.first) * plan.components;
        if (first + reach > row_bytes) break;  // this and every later window would pass the row's end
        plan.first[k] = static_cast<uint32_t>(first);
        int16_t* w = weight_blocks(static_cast<int32_t>(k));
        for (uint32_t i = span_k.first; i <= span_k.last; ++i) {
            const int16_t weight = static_cast<int16_t>(overlap(i, k, src, fit));
            const uint32_t t = i - span_k.first;
            if (step == COLOUR_STEP) {
                // (w0, w1) in every pair of lanes of the step's block
                int16_t* lanes = w + (t / 2) * 16;
                for (int pair = 0; pair < 4; ++pair) lanes[2 * pair + t % 2] = weight;
            } else {
                w[(t / 8) * 16 + t % 8] = weight;
            }
        }
        plan.vector_pixels = static_cast<int32_t>(k + 1);
    }
    if (plan.components == 3) {
        plan.vector_pixels &= ~1;  // the colour passes go in pairs
        // The passes add into the column sums themselves when their layout,
        // eight lanes a pair from a 32-byte boundary, fits the buffer of
        // three lanes a picture pixel and the vertical weights (at most
        // fit_height) are 16-bit.
        const uintptr_t sums = reinterpret_cast<uintptr_t>(fit_state.column_sums);
        const uintptr_t aligned_sums = (sums + 31) & ~uintptr_t{31};
        plan.merged =
            plan.vector_pixels > 0 &&
            aligned_sums - sums + static_cast<uint64_t>(fit + 1) / 2 * 32 <= static_cast<uint64_t>(src) * 12 &&
            fit_state.fit_height <= 32767 && fit_state.src_height >= 2;
        if (plan.merged) {
            plan.height = make_wide_reciprocal(static_cast<uint32_t>(fit_state.src_height));
            plan.height_float = float_reciprocal(static_cast<uint32_t>(fit_state.src_height));
            plan.merged_sums = reinterpret_cast<uint32_t*>(aligned_sums);
        }
    }
    return 0;
}

void close_shrink_plan() {
    pc::heap_free(plan.block);
    plan = ShrinkPlan{};
}

void shrink_horizontal(const uint8_t* row) {
    uint8_t* out = fit_state.scaled_row;
#ifdef MORVANE_BYTE_SHUFFLE
    if (plan.vector_pixels > 0) {
        if (plan.components == 1) shrink_grey_vector(row, out);
        else plan.passes[SCALED_ROW](row, RowTarget{out, nullptr, 0, 0});
    }
#endif
    for (int32_t k = plan.vector_pixels; k < fit_state.fit_width; ++k) shrink_pixel(row, out, k);
}

namespace {

// The next source row's share of the output rows: all of its fit_height
// units while an output row is open, else the part that completes the row
// and the carry that opens the next one.
struct RowShare {
    bool finishing;
    uint32_t part, carry;
};

RowShare next_row_share() {
    const int32_t src_height = fit_state.src_height;
    const int32_t fit_height = fit_state.fit_height;
    if (fit_state.row_phase + fit_height < src_height) {
        fit_state.row_phase += fit_height;
        return RowShare{false, static_cast<uint32_t>(fit_height), 0};
    }
    const uint32_t part = static_cast<uint32_t>(src_height - fit_state.row_phase);
    fit_state.row_phase = fit_height - static_cast<int32_t>(part);
    return RowShare{true, part, static_cast<uint32_t>(fit_state.row_phase)};
}

}  // namespace

bool shrink_row(const uint8_t* row) {
    if (!plan.merged) {
        shrink_horizontal(row);
        return shrink_vertical();
    }
    const RowShare share = next_row_share();
    const RowTarget target{fit_state.out_row, plan.merged_sums, share.part, share.carry};
    const RowKind kind = share.finishing ? FINISHING_ROW : ADDED_ROW;
    plan.passes[kind](row, target);
    merged_tail(row, kind, target);
    return kind == FINISHING_ROW;
}

#ifdef MORVANE_BYTE_SHUFFLE
namespace {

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

}  // namespace
#endif

bool shrink_vertical() {
    const int32_t src_height = fit_state.src_height;
    const int32_t fit_height = fit_state.fit_height;
    const size_t bytes = static_cast<size_t>(fit_state.fit_width) * plan.components;
    const uint8_t* __restrict scaled = fit_state.scaled_row;
    uint32_t* __restrict sums = fit_state.column_sums;
    // The weights are at most fit_height, which the vector steps take as
    // 16-bit values.
    const bool vector = fit_height <= 32767 && src_height >= 2 && have_wide_vectors();
    const RowShare share = next_row_share();
    if (!share.finishing) {
        size_t j = 0;
#ifdef MORVANE_BYTE_SHUFFLE
        if (vector) j = add_rows_wide(scaled, sums, bytes, share.part);
#endif
        for (; j < bytes; ++j) {
            sums[j] += scaled[j] * share.part;
        }
        return false;
    }
    const uint32_t part = share.part, carry = share.carry;
    const Reciprocal height = make_reciprocal(static_cast<uint32_t>(src_height));
    uint8_t* __restrict out = fit_state.out_row;
    size_t j = 0;
#ifdef MORVANE_BYTE_SHUFFLE
    if (vector) j = finish_rows_wide(scaled, sums, out, bytes, part, carry, make_wide_reciprocal(src_height));
#endif
    for (; j < bytes; ++j) {
        sums[j] += scaled[j] * part;
        out[j] = static_cast<uint8_t>(divide(sums[j], height));
        sums[j] = scaled[j] * carry;
    }
    if (plan.components == 1) {
        // grey levels into the three equal components the output stage takes
        for (size_t i = bytes; i-- > 0;) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = out[i];
    }
    return true;
}

int fit_shrink(int clear_first, const uint8_t* pixels) {
    fit_state.src_width = static_cast<int32_t>(view_state.picture_width);
    fit_state.src_height = static_cast<int32_t>(view_state.picture_height);
    const int32_t n = shrink_ratio(view_state.picture_width, view_state.picture_height);
    if (n == 0 || n == 1024) {
        return 32;  // no usable ratio, or nothing to shrink: as if Space
    }
    set_fit_geometry(n);
    if (open_fit_buffers(fit_state.src_width, "Insufficient memory (case Z-1)\n", "Z-1") != 0) {
        return 32;
    }
    if (open_shrink_plan() != 0) {
        close_fit_buffers();
        hold_message("Insufficient memory (case Z-1)\n");
        return 32;
    }
    if (clear_first) {
        clear_screen();
    }
    if (options.grayscale && display_mode.bytes_per_pixel == 1) {
        load_palette();
    }
    std::memset(fit_state.column_sums, 0, static_cast<size_t>(fit_state.src_width) * 12);
    fit_state.row_phase = 0;

    // Rows are read where they lie; a grey row is one byte a pixel.
    const size_t row_bytes = static_cast<size_t>(fit_state.src_width) * plan.components;
    const uint8_t* row = pixels;
    for (int32_t y = 0; y < fit_state.src_height; ++y, row += row_bytes) {
        if (pc::key_waiting()) {
            break;  // the key is the result, read below
        }
        if (shrink_row(row)) {
            write_fit_row();
        }
    }
    close_shrink_plan();
    close_fit_buffers();
    return read_leaving_key();
}
