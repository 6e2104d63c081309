// The quarter turn clockwise of the picture store.
//
// The picture is turned into one new block, which then becomes the store;
// the old block is given back, so the turn holds one extra buffer for its
// length and copies nothing back. Pixel (x, y) of a W x H picture lands at
// (H - 1 - y, x) of the H x W result.
//
// The work goes square by square and, within a square, in bands of output
// rows, so that the source lines a band reads and the output lines it writes
// stay in the caches. One-byte pixels go through 16 x 16 tiles and
// three-byte pixels through 4 x 4 blocks turned in vector registers; the
// edges move pixel by pixel, three-byte pixels as 4-byte words whose spare
// byte the next pixel overwrites.
#include "view/rotation.h"

#include <algorithm>
#include <cstring>

#include "platform/pc.h"
#include "view/image_store.h"
#include "view/pixel_shuffle.h"
#include "view/viewport.h"

#ifdef MORVANE_BYTE_SHUFFLE
#include <tmmintrin.h>
#endif

namespace {

// Output rows per band: the band's source columns of one row stay within a
// cache line or two.
constexpr uint32_t BAND = 16;
// Source rows and columns of a square: its rows and the output rows it
// writes, 2 x 512 pages of a 24-bit picture, stay within reach of the
// address translation caches (this counts most on a virtual machine).
constexpr uint32_t OUTER = 512;

// Output row j (source column j), output columns [first, end): source rows
// H - 1 - first down to H - end, one pixel each. A three-byte pixel moves as
// a 4-byte word, except the store's very last pixel, which has no byte after
// it to read, and the last of an output row, whose spare byte would land on
// the next row, already written.
void turn_run_3(const uint8_t* source, uint8_t* out_row, uint32_t width, uint32_t height, uint32_t j, uint32_t first,
                uint32_t end) {
    const uint64_t stride = uint64_t{width} * 3;
    const uint8_t* in = source + (uint64_t{height - 1 - first} * width + j) * 3;
    uint8_t* out = out_row + uint64_t{first} * 3;
    uint32_t i = first;
    if (i == 0 && j == width - 1) {
        std::memcpy(out, in, 3);
        ++i, in -= stride, out += 3;
    }
    const uint32_t word_end = end == height ? end - 1 : end;
    for (; i < word_end; ++i, in -= stride, out += 3) {
        uint32_t word;
        std::memcpy(&word, in, 4);
        std::memcpy(out, &word, 4);
    }
    for (; i < end; ++i, in -= stride, out += 3) std::memcpy(out, in, 3);
}

void turn_run_1(const uint8_t* source, uint8_t* out_row, uint32_t width, uint32_t height, uint32_t j, uint32_t first,
                uint32_t end) {
    const uint8_t* in = source + uint64_t{height - 1 - first} * width + j;
    for (uint32_t i = first; i < end; ++i, in -= width) out_row[i] = *in;
}

using TurnRun = void (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// Output rows [j0, j0 + 16) of one-byte pixels from output column `first`
// towards `end`, in whole 16 x 16 tiles turned in registers: 16 source rows,
// read bottom row first, are transposed by four rounds of byte interleaving
// into 16 output rows of 16 bytes. Returns the output column reached.
#ifdef MORVANE_BYTE_SHUFFLE
uint32_t turn_tiles_1(const uint8_t* source, uint8_t* turned, uint32_t width, uint32_t height, uint32_t j0,
                      uint32_t first, uint32_t end) {
    for (; first + 16 <= end; first += 16) {
        __m128i r[16];
        const uint8_t* in = source + uint64_t{height - 1 - first} * width + j0;
        for (int i = 0; i < 16; ++i, in -= width) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        for (int round = 0; round < 4; ++round) {
            __m128i t[16];
            for (int k = 0; k < 8; ++k) {
                t[2 * k] = _mm_unpacklo_epi8(r[k], r[k + 8]);
                t[2 * k + 1] = _mm_unpackhi_epi8(r[k], r[k + 8]);
            }
            std::copy(t, t + 16, r);
        }
        uint8_t* out = turned + uint64_t{j0} * height + first;
        for (int c = 0; c < 16; ++c, out += height) _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r[c]);
    }
    return first;
}
#endif

#ifdef MORVANE_BYTE_SHUFFLE
// Four source columns by four source rows of three-byte pixels: each source
// row's four pixels widened to 32-bit lanes, the 4 x 4 lanes transposed,
// each output row narrowed back to 12 bytes. The 16-byte store's last four
// bytes land on the next pixels of the output row, written later; at the
// row's end only the 12 bytes are written.
__attribute__((target("ssse3"))) void turn_block_3(const uint8_t* source, uint8_t* turned, uint32_t width,
                                                   uint32_t height, uint32_t j, uint32_t first) {
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const uint64_t stride = uint64_t{width} * 3;
    const uint8_t* in = source + (uint64_t{height - 1 - first} * width + j) * 3;
    __m128i r[4];
    for (int i = 0; i < 4; ++i, in -= stride) {
        r[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), widen);
    }
    const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpackhi_epi32(r[0], r[1]);
    const __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
    const __m128i column[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2), _mm_unpacklo_epi64(t1, t3),
                               _mm_unpackhi_epi64(t1, t3)};
    uint8_t* out = turned + (uint64_t{j} * height + first) * 3;
    const bool row_end = first + 6 > height;
    for (int k = 0; k < 4; ++k, out += uint64_t{height} * 3) {
        const __m128i bytes = _mm_shuffle_epi8(column[k], narrow);
        if (!row_end) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
            const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
            std::memcpy(out + 8, &last, 4);
        }
    }
}
#endif

// Output rows [j0, j_end), output columns [first, end).
template <uint32_t s, TurnRun run>
void turn_piece(const uint8_t* source, uint8_t* turned, uint32_t width, uint32_t height, uint32_t j0, uint32_t j_end,
                uint32_t first, uint32_t end) {
    uint32_t j = j0;
#ifdef MORVANE_BYTE_SHUFFLE
    if (s == 1 && j_end - j0 == 16 && have_byte_shuffle()) {
        first = turn_tiles_1(source, turned, width, height, j0, first, end);
    }
    if (s == 3 && have_byte_shuffle()) {
        const uint32_t block_end = std::min(end, height / 4 * 4);
        // The 16-byte read of the store's last row must stay inside the store.
        for (; j + 4 <= j_end && (first > 0 || 3 * j + 16 <= 3 * width); j += 4) {
            uint32_t f = first;
            for (; f + 4 <= block_end; f += 4) turn_block_3(source, turned, width, height, j, f);
            for (uint32_t k = j; k < j + 4 && f < end; ++k) {
                run(source, turned + uint64_t{k} * height * s, width, height, k, f, end);
            }
        }
    }
#endif
    for (; j < j_end; ++j) run(source, turned + uint64_t{j} * height * s, width, height, j, first, end);
}

// Turns a W x H picture from `source` into `turned` in squares of OUTER
// source rows and columns, whose rows stay few enough for the address
// translation caches, and within a square band by band of BAND output rows.
// Every output row is written front to back, as the runs and blocks need.
template <uint32_t s, TurnRun run>
void turn_pixels(const uint8_t* source, uint8_t* turned, uint32_t width, uint32_t height) {
    for (uint32_t jo = 0; jo < width; jo += OUTER) {
        const uint32_t jo_end = std::min(width, jo + OUTER);
        for (uint32_t fo = 0; fo < height; fo += OUTER) {
            const uint32_t fo_end = std::min(height, fo + OUTER);
            for (uint32_t j0 = jo; j0 < jo_end; j0 += BAND) {
                turn_piece<s, run>(source, turned, width, height, j0, std::min(jo_end, j0 + BAND), fo, fo_end);
            }
        }
    }
}

}  // namespace

void rotate_quarter_turn() {
    const uint32_t width = view_state.picture_width;
    const uint32_t height = view_state.picture_height;
    const uint32_t pixel_size = store_pixel_size();
    const uint64_t bytes = uint64_t{width} * height * pixel_size;
    auto* turned = static_cast<uint8_t*>(pc::heap_alloc(bytes, "rotate"));
    if (turned == nullptr) {
        return;  // nothing turned, nothing said: the key loop redraws as it was
    }
    const auto turn = pixel_size == 1 ? turn_pixels<1, turn_run_1> : turn_pixels<3, turn_run_3>;
    turn(image_store.pixels, turned, width, height);
    pc::heap_free(image_store.pixels);
    image_store.pixels = turned;
    image_store.pixels_size = bytes;
    image_store.write_pos = turned + bytes;
    set_view(height, width);
}
