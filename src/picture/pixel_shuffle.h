// Byte shuffles for the rows that change only the order or the width of
// their pixels: red and blue exchanged, three bytes widened to four, a grey
// level repeated into three or four bytes. Where the processor has a byte
// shuffle (SSSE3), whole groups of pixels move in one step; the caller then
// finishes the last few pixels with its own per-pixel loop.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORVANE_BYTE_SHUFFLE 1
#endif

// How one step of a shuffle moves a group of pixels: `in_pixels` are read
// (in the 16 bytes from the group's first), and each of `masks` output
// blocks of 16 bytes is one shuffle of them; a mask byte of 0x80 gives 0.
// `out_bytes` is how far the output moves; blocks may reach past it, into
// room that the next step overwrites.
struct PixelShuffle {
    uint32_t in_size;    // bytes per input pixel
    uint32_t out_size;   // bytes per output pixel
    uint32_t in_pixels;  // pixels per step
    uint32_t masks;      // 16-byte output blocks per step
    uint8_t mask[4][16];
};

// Blue, green, red to red, green, blue (and back): five pixels a step.
constexpr PixelShuffle SWAP_24 = {3, 3, 5, 1, {{2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15}}};
// Three bytes to four, the fourth 0: four pixels a step.
constexpr PixelShuffle WIDEN_32 = {3, 4, 4, 1, {{0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80}}};
constexpr PixelShuffle SWAP_WIDEN_32 = {3, 4, 4, 1, {{2, 1, 0, 0x80, 5, 4, 3, 0x80, 8, 7, 6, 0x80, 11, 10, 9, 0x80}}};
// A grey level to g, g, g: sixteen pixels a step.
constexpr PixelShuffle GREY_24 = {1,
                                  3,
                                  16,
                                  3,
                                  {{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
                                   {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
                                   {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15}}};
// A grey level to g, g, g, 0: sixteen pixels a step.
constexpr PixelShuffle GREY_32 = {1,
                                  4,
                                  16,
                                  4,
                                  {{0, 0, 0, 0x80, 1, 1, 1, 0x80, 2, 2, 2, 0x80, 3, 3, 3, 0x80},
                                   {4, 4, 4, 0x80, 5, 5, 5, 0x80, 6, 6, 6, 0x80, 7, 7, 7, 0x80},
                                   {8, 8, 8, 0x80, 9, 9, 9, 0x80, 10, 10, 10, 0x80, 11, 11, 11, 0x80},
                                   {12, 12, 12, 0x80, 13, 13, 13, 0x80, 14, 14, 14, 0x80, 15, 15, 15, 0x80}}};

// True when the processor has the byte shuffle; asked once.
inline bool have_byte_shuffle() {
#ifdef MORVANE_BYTE_SHUFFLE
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
#else
    return false;
#endif
}

#ifdef MORVANE_BYTE_SHUFFLE
// The whole steps of `shape` that fit in `count` pixels without reading or
// writing past either row; returns the pixels done. The shape is a template
// argument so that each step is a straight run of shuffles.
template <const PixelShuffle& shape>
__attribute__((target("ssse3"))) uint32_t shuffle_steps(const uint8_t* in, uint8_t* out, uint32_t count) {
    __m128i masks[shape.masks];
    for (uint32_t m = 0; m < shape.masks; ++m)
        masks[m] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shape.mask[m]));
    constexpr uint32_t in_step = shape.in_pixels * shape.in_size;
    constexpr uint32_t out_step = shape.in_pixels * shape.out_size;
    // A step reads 16 bytes and writes 16 per mask from its group's start.
    constexpr uint32_t in_reach = 16;
    constexpr uint32_t out_reach = 16 * shape.masks;
    const uint64_t in_bytes = uint64_t{count} * shape.in_size;
    const uint64_t out_bytes = uint64_t{count} * shape.out_size;
    if (in_bytes < in_reach || out_bytes < out_reach) return 0;
    // Counted beforehand, so that the loop is the steps alone, four at a time.
    const uint64_t in_steps = (in_bytes - in_reach) / in_step;
    const uint64_t out_steps = (out_bytes - out_reach) / out_step;
    const uint64_t steps = (in_steps < out_steps ? in_steps : out_steps) + 1;
#pragma GCC unroll 4
    for (uint64_t step = 0; step < steps; ++step) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + step * in_step));
        for (uint32_t m = 0; m < shape.masks; ++m)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + step * out_step + 16 * m),
                             _mm_shuffle_epi8(pixels, masks[m]));
    }
    return static_cast<uint32_t>(steps * shape.in_pixels);
}
#endif

// The pixels of `count` that the shuffle has done (0 without one).
template <const PixelShuffle& shape>
inline uint32_t shuffle_row(const uint8_t* in, uint8_t* out, uint32_t count) {
#ifdef MORVANE_BYTE_SHUFFLE
    if (have_byte_shuffle()) return shuffle_steps<shape>(in, out, count);
#endif
    (void)in, (void)out, (void)count;
    return 0;
}

// Packing into 15- and 16-bit words, eight pixels a step: the components
// gathered into 16-bit lanes, shifted into their fields by the mode's
// packing and joined. `red_shift` and `green_loss` are those of
// pack_pixel; returns the pixels done, the caller packs the rest.
#ifdef MORVANE_BYTE_SHUFFLE
__attribute__((target("ssse3"))) inline uint32_t pack_grey_steps(const uint8_t* in, uint8_t* out, uint32_t count,
                                                                 uint32_t red_shift, uint32_t green_loss) {
    const __m128i red_count = _mm_cvtsi32_si128(static_cast<int>(red_shift));
    const __m128i green_count = _mm_cvtsi32_si128(static_cast<int>(green_loss));
    const __m128i zero = _mm_setzero_si128();
    uint32_t done = 0;
    for (; done + 8 <= count; done += 8) {
        const __m128i grey = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + done)), zero);
        const __m128i five = _mm_srli_epi16(grey, 3);
        const __m128i word = _mm_or_si128(_mm_or_si128(_mm_sll_epi16(five, red_count), five),
                                          _mm_slli_epi16(_mm_srl_epi16(grey, green_count), 5));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done), word);
    }
    return done;
}

// Eight blue, green, red pixels (24 bytes) are read as two overlapping
// 16-byte loads; each component is gathered from both into 16-bit lanes.
__attribute__((target("ssse3"))) inline uint32_t pack_colour_steps(const uint8_t* in, uint8_t* out, uint32_t count,
                                                                   uint32_t red_shift, uint32_t green_loss) {
    constexpr int8_t Z = -128;  // a lane byte of 0
    // Pixels 0-4 from the first load (bytes 0-14), pixels 5-7 from the second (bytes 8-23).
    const __m128i blue_low = _mm_setr_epi8(0, Z, 3, Z, 6, Z, 9, Z, 12, Z, Z, Z, Z, Z, Z, Z);
    const __m128i blue_high = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 7, Z, 10, Z, 13, Z);
    const __m128i green_low = _mm_setr_epi8(1, Z, 4, Z, 7, Z, 10, Z, 13, Z, Z, Z, Z, Z, Z, Z);
    const __m128i green_high = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 8, Z, 11, Z, 14, Z);
    const __m128i red_low = _mm_setr_epi8(2, Z, 5, Z, 8, Z, 11, Z, 14, Z, Z, Z, Z, Z, Z, Z);
    const __m128i red_high = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 9, Z, 12, Z, 15, Z);
    const __m128i red_count = _mm_cvtsi32_si128(static_cast<int>(red_shift));
    const __m128i green_count = _mm_cvtsi32_si128(static_cast<int>(green_loss));
    uint32_t done = 0;
    for (; done + 8 <= count; done += 8) {
        const uint8_t* group = in + 3 * done;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 8));
        const __m128i blue = _mm_or_si128(_mm_shuffle_epi8(low, blue_low), _mm_shuffle_epi8(high, blue_high));
        const __m128i green = _mm_or_si128(_mm_shuffle_epi8(low, green_low), _mm_shuffle_epi8(high, green_high));
        const __m128i red = _mm_or_si128(_mm_shuffle_epi8(low, red_low), _mm_shuffle_epi8(high, red_high));
        const __m128i word = _mm_or_si128(_mm_or_si128(_mm_sll_epi16(_mm_srli_epi16(red, 3), red_count),
                                                       _mm_slli_epi16(_mm_srl_epi16(green, green_count), 5)),
                                          _mm_srli_epi16(blue, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done), word);
    }
    return done;
}

// The same packings sixteen pixels a step, in 256-bit vectors: for colour
// each half of a vector takes eight pixels with the masks above.
__attribute__((target("avx2"))) inline uint32_t pack_grey_wide(const uint8_t* in, uint8_t* out, uint32_t count,
                                                               uint32_t red_shift, uint32_t green_loss) {
    const __m128i red_count = _mm_cvtsi32_si128(static_cast<int>(red_shift));
    const __m128i green_count = _mm_cvtsi32_si128(static_cast<int>(green_loss));
    uint32_t done = 0;
    for (; done + 16 <= count; done += 16) {
        const __m256i grey = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)));
        const __m256i five = _mm256_srli_epi16(grey, 3);
        const __m256i word = _mm256_or_si256(_mm256_or_si256(_mm256_sll_epi16(five, red_count), five),
                                             _mm256_slli_epi16(_mm256_srl_epi16(grey, green_count), 5));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * done), word);
    }
    return done;
}

__attribute__((target("avx2"))) inline uint32_t pack_colour_wide(const uint8_t* in, uint8_t* out, uint32_t count,
                                                                 uint32_t red_shift, uint32_t green_loss) {
    constexpr int8_t Z = -128;
    const __m256i blue_low = _mm256_setr_epi8(0, Z, 3, Z, 6, Z, 9, Z, 12, Z, Z, Z, Z, Z, Z, Z, 0, Z, 3, Z, 6, Z, 9, Z,
                                              12, Z, Z, Z, Z, Z, Z, Z);
    const __m256i blue_high = _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 7, Z, 10, Z, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z,
                                               Z, Z, 7, Z, 10, Z, 13, Z);
    const __m256i green_low = _mm256_setr_epi8(1, Z, 4, Z, 7, Z, 10, Z, 13, Z, Z, Z, Z, Z, Z, Z, 1, Z, 4, Z, 7, Z, 10,
                                               Z, 13, Z, Z, Z, Z, Z, Z, Z);
    const __m256i green_high = _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 8, Z, 11, Z, 14, Z, Z, Z, Z, Z, Z, Z, Z,
                                                Z, Z, Z, 8, Z, 11, Z, 14, Z);
    const __m256i red_low = _mm256_setr_epi8(2, Z, 5, Z, 8, Z, 11, Z, 14, Z, Z, Z, Z, Z, Z, Z, 2, Z, 5, Z, 8, Z, 11, Z,
                                             14, Z, Z, Z, Z, Z, Z, Z);
    const __m256i red_high = _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 9, Z, 12, Z, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z,
                                              Z, Z, 9, Z, 12, Z, 15, Z);
    const __m128i red_count = _mm_cvtsi32_si128(static_cast<int>(red_shift));
    const __m128i green_count = _mm_cvtsi32_si128(static_cast<int>(green_loss));
    uint32_t done = 0;
    for (; done + 16 <= count; done += 16) {
        const uint8_t* group = in + 3 * done;
        const __m256i low =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(group + 24), reinterpret_cast<const __m128i*>(group));
        const __m256i high = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(group + 32),
                                                 reinterpret_cast<const __m128i*>(group + 8));
        const __m256i blue = _mm256_or_si256(_mm256_shuffle_epi8(low, blue_low), _mm256_shuffle_epi8(high, blue_high));
        const __m256i green =
            _mm256_or_si256(_mm256_shuffle_epi8(low, green_low), _mm256_shuffle_epi8(high, green_high));
        const __m256i red = _mm256_or_si256(_mm256_shuffle_epi8(low, red_low), _mm256_shuffle_epi8(high, red_high));
        const __m256i word =
            _mm256_or_si256(_mm256_or_si256(_mm256_sll_epi16(_mm256_srli_epi16(red, 3), red_count),
                                            _mm256_slli_epi16(_mm256_srl_epi16(green, green_count), 5)),
                            _mm256_srli_epi16(blue, 3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * done), word);
    }
    return done;
}

// True when the processor has 256-bit integer vectors (AVX2); asked once.
inline bool have_wide_shuffle() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}
#endif

inline uint32_t pack_grey_row(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t red_shift,
                              uint32_t green_loss) {
#ifdef MORVANE_BYTE_SHUFFLE
    if (have_wide_shuffle()) {
        const uint32_t done = pack_grey_wide(in, out, count, red_shift, green_loss);
        return done + pack_grey_steps(in + done, out + 2 * done, count - done, red_shift, green_loss);
    }
    if (have_byte_shuffle()) return pack_grey_steps(in, out, count, red_shift, green_loss);
#endif
    (void)in, (void)out, (void)count, (void)red_shift, (void)green_loss;
    return 0;
}

inline uint32_t pack_colour_row(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t red_shift,
                                uint32_t green_loss) {
#ifdef MORVANE_BYTE_SHUFFLE
    if (have_wide_shuffle()) {
        const uint32_t done = pack_colour_wide(in, out, count, red_shift, green_loss);
        return done + pack_colour_steps(in + 3 * done, out + 2 * done, count - done, red_shift, green_loss);
    }
    if (have_byte_shuffle()) return pack_colour_steps(in, out, count, red_shift, green_loss);
#endif
    (void)in, (void)out, (void)count, (void)red_shift, (void)green_loss;
    return 0;
}
