// A band of stored rows put into the upright store as columns: stored
// column x of every band row lands in one upright row, each band row in its
// own upright column. Where the processor has a byte shuffle (SSSE3) and the
// columns lie side by side, four rows and four columns of colour pixels move
// as one small transpose: four loads, four shuffles to 32-bit pixels, the
// 4 x 4 exchange, four shuffles back to 3 bytes, four stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/pixel_shuffle.h"

// Where the band goes: band row k lands in upright column columns[k]
// (rising with k); stored column x in upright row x, or width - 1 - x.
struct BandPlacement {
    const uint8_t* const* sources;  // the band rows, in the order of their columns
    const uint32_t* columns;
    uint32_t fill;   // band rows
    uint32_t width;  // stored columns
    uint8_t* pixels;
    uint64_t upright_row_bytes;
    bool rows_reversed;
    bool side_by_side;  // columns[k] == columns[0] + k
};

inline uint8_t* upright_row_start(const BandPlacement& p, uint32_t x) {
    const uint32_t row = p.rows_reversed ? p.width - 1 - x : x;
    return p.pixels + row * p.upright_row_bytes;
}

// Stored columns [from, to) of band rows [k_from, fill), a pixel at a time.
template <uint32_t S>
void place_pixels(const BandPlacement& p, uint32_t from, uint32_t to, uint32_t k_from) {
    for (uint32_t x = from; x < to; ++x) {
        uint8_t* out = upright_row_start(p, x);
        const size_t at = size_t{x} * S;
        for (uint32_t k = k_from; k < p.fill; ++k) std::memcpy(out + size_t{p.columns[k]} * S, p.sources[k] + at, S);
    }
}

#ifdef MORVANE_BYTE_SHUFFLE
// Copies a finished run of `bytes` to `out`: the whole cache lines inside it
// with stores that bypass the cache, so that no line of the store is read
// in only to be overwritten (the runs of one band lie in as many rows as the
// picture is high, far apart, and the store is far larger than the cache);
// the ends that share a line with the neighbours' runs with plain stores.
__attribute__((target("ssse3"))) inline void stream_run(uint8_t* out, const uint8_t* run, size_t bytes) {
    const size_t head = (64 - reinterpret_cast<uintptr_t>(out) % 64) % 64;
    if (bytes < head + 64) {
        std::memcpy(out, run, bytes);
        return;
    }
    std::memcpy(out, run, head);
    size_t at = head;
    for (; at + 64 <= bytes; at += 64)
        for (size_t q = 0; q < 64; q += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + at + q),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + at + q)));
    std::memcpy(out + at, run + at, bytes - at);
}

// How far ahead of the columns being placed each band row is fetched into
// the cache: the band's rows are read side by side, more streams at once
// than the processor follows by itself, each a miss a cache line without it.
constexpr size_t BAND_FETCH_AHEAD = 256;  // bytes

// Colour pixels, columns side by side: four stored columns at a time, the
// band rows in groups of four through the 4 x 4 exchange, the rest one by
// one, each upright row's run gathered in a small buffer and then streamed
// out; returns the stored columns done.
template <uint32_t MAX_FILL>
__attribute__((target("ssse3"))) uint32_t place_colour_groups(const BandPlacement& p) {
    if (p.fill < 4 || p.width < 6 || p.fill > MAX_FILL) return 0;
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    const uint32_t whole = p.fill / 4 * 4;
    const size_t first = size_t{p.columns[0]} * 3;
    const size_t run_bytes = size_t{p.fill} * 3;
    alignas(16) uint8_t runs[4][MAX_FILL * 3 + 16];
    // A load reads 16 bytes from a group's first pixel: it stays in the row.
    const uint32_t end = (p.width - 6) / 4 * 4 + 4;
    for (uint32_t x = 0; x < end; x += 4) {
        const size_t at = size_t{x} * 3;
        for (uint32_t k = 0; k < whole; k += 4) {
            for (uint32_t j = 0; j < 4; ++j)
                _mm_prefetch(reinterpret_cast<const char*>(p.sources[k + j] + at + BAND_FETCH_AHEAD), _MM_HINT_T0);
            const __m128i a0 =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.sources[k] + at)), widen);
            const __m128i a1 =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.sources[k + 1] + at)), widen);
            const __m128i a2 =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.sources[k + 2] + at)), widen);
            const __m128i a3 =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.sources[k + 3] + at)), widen);
            const __m128i t0 = _mm_unpacklo_epi32(a0, a1);
            const __m128i t1 = _mm_unpacklo_epi32(a2, a3);
            const __m128i t2 = _mm_unpackhi_epi32(a0, a1);
            const __m128i t3 = _mm_unpackhi_epi32(a2, a3);
            // 16 bytes each, 12 of them pixels: the next group overwrites the rest.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(runs[0] + k * 3),
                             _mm_shuffle_epi8(_mm_unpacklo_epi64(t0, t1), narrow));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(runs[1] + k * 3),
                             _mm_shuffle_epi8(_mm_unpackhi_epi64(t0, t1), narrow));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(runs[2] + k * 3),
                             _mm_shuffle_epi8(_mm_unpacklo_epi64(t2, t3), narrow));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(runs[3] + k * 3),
                             _mm_shuffle_epi8(_mm_unpackhi_epi64(t2, t3), narrow));
        }
        for (uint32_t j = 0; j < 4; ++j) {
            for (uint32_t k = whole; k < p.fill; ++k) std::memcpy(runs[j] + k * 3, p.sources[k] + at + j * 3, 3);
            stream_run(upright_row_start(p, x + j) + first, runs[j], run_bytes);
        }
    }
    _mm_sfence();  // the streamed lines in order with what follows
    return end;
}
#endif

// The whole band: the groups where they serve, single pixels for the rest.
template <uint32_t S, uint32_t MAX_FILL>
void place_band_rows(const BandPlacement& p) {
    uint32_t done = 0;
#ifdef MORVANE_BYTE_SHUFFLE
    if (S == 3 && p.side_by_side && have_byte_shuffle()) done = place_colour_groups<MAX_FILL>(p);
#endif
    place_pixels<S>(p, done, p.width, 0);
}
