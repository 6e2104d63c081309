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
#include <cstring>

#ifdef MORVANE_BYTE_SHUFFLE
#include <immintrin.h>
#endif

namespace {

// The horizontal pass's plan. Weights are 16-bit, laid out as the vector
// steps read them: for three-byte pixels one 16-byte block per two pixels
// (w0, w1 repeated four times), for grey pixels one block per eight pixels;
// see weight_blocks for the order of the blocks.
struct ShrinkPlan {
    int32_t components = 3;      // 3 for colour, 1 for grey
    int32_t slots = 0;           // window width in pixels, a whole number of steps
    int32_t vector_pixels = 0;   // output pixels [0, vector_pixels) take the vector step
    uint32_t* start = nullptr;   // per output pixel: first source pixel of its window
    int16_t* weights = nullptr;  // per output pixel: slots / step blocks of 8
    void* block = nullptr;       // the one allocation behind start and weights
    Reciprocal width;            // division by src_width
    void (*wide_pass)(const uint8_t* row, uint8_t* out) = nullptr;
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

#ifdef MORVANE_BYTE_SHUFFLE
// Three-byte pixels, two a step: the six bytes of two pixels spread into
// 16-bit lanes as (c0 of both, c1 of both, c2 of both, 0, 0), so that one
// multiply-add with a (w0, w1) block gives the three components' partial
// sums. The sums (c0, c1, c2, 0) are divided in the even lanes, c1 moved
// there, and the three quotients stored as four bytes whose last the next
// pixel overwrites.
const __m128i COLOUR_SPREAD = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
const __m128i QUOTIENT_BYTES = _mm_setr_epi8(0, 1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);

// The same two output pixels at a time, one in each half of a 256-bit
// vector. STEPS is the window's steps when it is small enough to unroll,
// else 0 and the count is read from the plan.
template <int32_t STEPS>
__attribute__((target("avx2"))) void shrink_colour_wide(const uint8_t* row, uint8_t* out) {
    const __m256i spread = _mm256_broadcastsi128_si256(COLOUR_SPREAD);
    const __m256i gather = _mm256_broadcastsi128_si256(QUOTIENT_BYTES);
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(plan.width.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(plan.width.shift));
    const int32_t steps = STEPS > 0 ? STEPS : plan.slots / COLOUR_STEP;
    const __m256i* weights = reinterpret_cast<const __m256i*>(plan.weights);
    int32_t k = 0;
    for (; k + 2 <= plan.vector_pixels; k += 2, weights += steps) {
        const uint8_t* a = row + static_cast<size_t>(plan.start[k]) * 3;
        const uint8_t* b = row + static_cast<size_t>(plan.start[k + 1]) * 3;
        __m256i sums = _mm256_setzero_si256();
        for (int32_t s = 0; s < steps; ++s) {
            const __m256i pixels = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 6 * s))),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 6 * s)), 1);
            sums = _mm256_add_epi32(
                sums, _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, spread), _mm256_load_si256(weights + s)));
        }
        const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(sums, multiplier), shift);
        const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sums, 32), multiplier), shift);
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_or_si256(even, _mm256_slli_epi64(odd, 8)), gather);
        const int32_t first = _mm256_cvtsi256_si32(bytes);
        const int32_t second = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
        std::memcpy(out + static_cast<size_t>(k) * 3, &first, 4);
        std::memcpy(out + static_cast<size_t>(k) * 3 + 3, &second, 4);
    }
    for (; k < plan.vector_pixels; ++k) shrink_pixel(row, out, k);
}

using RowPass = void (*)(const uint8_t* row, uint8_t* out);

// The wide pass for the plan's window, unrolled up to 16 pixels.
RowPass wide_colour_pass(int32_t steps) {
    static constexpr RowPass unrolled[] = {shrink_colour_wide<0>, shrink_colour_wide<1>, shrink_colour_wide<2>,
                                           shrink_colour_wide<3>, shrink_colour_wide<4>, shrink_colour_wide<5>,
                                           shrink_colour_wide<6>, shrink_colour_wide<7>, shrink_colour_wide<8>};
    return steps < 9 ? unrolled[steps] : unrolled[0];
}

// Grey pixels, eight a step.
__attribute__((target("ssse3"))) void shrink_grey_vector(const uint8_t* row, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const int32_t steps = plan.slots / GREY_STEP;
    for (int32_t k = 0; k < plan.vector_pixels; ++k) {
        const uint8_t* in = row + plan.start[k];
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
    // The vector step needs 16-bit weights (at most fit_width) and a window
    // that stays inside the row: 8 bytes read from each step's first pixel.
    const bool vector = (plan.components == 1 ? have_byte_shuffle() : have_wide_vectors()) && fit > 0 && fit <= 32767;
    if (!vector) return 0;
    const int32_t step = plan.components == 3 ? COLOUR_STEP : GREY_STEP;
    const int32_t slots = (widest_span(src, fit) + step - 1) / step * step;
    const uint64_t row_bytes = static_cast<uint64_t>(src) * plan.components;
    const uint64_t blocks = static_cast<uint64_t>(fit + 1) / 2 * 2 * (slots / step);
    const uint64_t bytes = blocks * 16 + static_cast<uint64_t>(fit) * 4 + 32;
    plan.block = pc::heap_alloc(bytes, nullptr);
    if (plan.block == nullptr) return -1;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(plan.block) + 31) & ~uintptr_t{31};
    plan.weights = reinterpret_cast<int16_t*>(aligned);
    plan.start = reinterpret_cast<uint32_t*>(aligned + blocks * 16);
    plan.slots = slots;
#ifdef MORVANE_BYTE_SHUFFLE
    plan.wide_pass = wide_colour_pass(slots / COLOUR_STEP);
#endif
    std::memset(plan.weights, 0, blocks * 16);
    for (int64_t k = 0; k < fit; ++k) {
        const Span span = span_of(k, src, fit);
        // The last read of a window: 8 bytes from its last step's first pixel.
        const uint64_t reach = (span.first + static_cast<uint64_t>(slots - step)) * plan.components + 8;
        if (reach > row_bytes) break;  // this and every later window would pass the row's end
        plan.start[k] = span.first;
        int16_t* w = weight_blocks(static_cast<int32_t>(k));
        for (uint32_t i = span.first; i <= span.last; ++i) {
            const int16_t weight = static_cast<int16_t>(overlap(i, k, src, fit));
            const uint32_t t = i - span.first;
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
        else plan.wide_pass(row, out);
    }
#endif
    for (int32_t k = plan.vector_pixels; k < fit_state.fit_width; ++k) shrink_pixel(row, out, k);
}

#ifdef MORVANE_BYTE_SHUFFLE
namespace {

// Eight 32-bit lanes of at most 2^24 divided by the reciprocal.
__attribute__((target("avx2"))) inline __m256i divide_lanes(__m256i sums, __m256i multiplier, __m128i shift) {
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(sums, multiplier), shift);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sums, 32), multiplier), shift);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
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
    size_t j = 0;
    for (; j + 8 <= bytes; j += 8) {
        __m256i* s = reinterpret_cast<__m256i*>(sums + j);
        const __m256i x = widen(scaled + j);
        const __m256i q =
            divide_lanes(_mm256_add_epi32(_mm256_loadu_si256(s), _mm256_madd_epi16(x, part_w)), multiplier, shift);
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
    const bool vector = fit_height <= 32767 && have_wide_vectors();
    if (fit_state.row_phase + fit_height < src_height) {
        const uint32_t weight = static_cast<uint32_t>(fit_height);
        size_t j = 0;
#ifdef MORVANE_BYTE_SHUFFLE
        if (vector) j = add_rows_wide(scaled, sums, bytes, weight);
#endif
        for (; j < bytes; ++j) {
            sums[j] += scaled[j] * weight;
        }
        fit_state.row_phase += fit_height;
        return false;
    }
    const uint32_t part = static_cast<uint32_t>(src_height - fit_state.row_phase);
    fit_state.row_phase = fit_height - static_cast<int32_t>(part);
    const uint32_t carry = static_cast<uint32_t>(fit_state.row_phase);
    const Reciprocal height = make_reciprocal(static_cast<uint32_t>(src_height));
    uint8_t* __restrict out = fit_state.out_row;
    size_t j = 0;
#ifdef MORVANE_BYTE_SHUFFLE
    if (vector) j = finish_rows_wide(scaled, sums, out, bytes, part, carry, height);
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
        shrink_horizontal(row);
        if (shrink_vertical()) {
            write_fit_row();
        }
    }
    close_shrink_plan();
    close_fit_buffers();
    return read_leaving_key();
}
