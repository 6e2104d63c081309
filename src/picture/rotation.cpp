// The quarter turn clockwise of the picture store.
//
// The picture is turned into one new block, which then becomes the store;
// the old block is given back, so the turn holds one extra buffer for its
// length and copies nothing back. Pixel (x, y) of a W x H picture lands at
// (H - 1 - y, x) of the H x W result.
//
// The work goes square by square and, within a square, in bands of output
// rows, so that the source lines a band reads and the output lines it writes
// stay in the caches, and the pages of a square stay within reach of the
// address translation caches (this counts most on a virtual machine, where
// each miss is a walk of two sets of page tables). One-byte pixels go
// through 16 x 16 tiles and three-byte pixels through 4 x 4 blocks turned in
// vector registers, each walk of blocks along a band fetching ahead the
// source lines of the band after it; the edges move pixel by pixel,
// three-byte pixels as 4-byte words whose spare byte the next pixel
// overwrites. Every output row is written front to back, as the words and
// the blocks' 16-byte stores need.
#include "picture/rotation.h"

#include <algorithm>
#include <cstring>

#include "picture/image_store.h"
#include "picture/pixel_shuffle.h"
#include "picture/viewport.h"
#include "platform/pc.h"

#ifdef MORVANE_BYTE_SHUFFLE
#include <tmmintrin.h>
#endif

namespace {

// How a pixel size is walked: a square of `square_columns` source columns
// by `square_rows` source rows, within it bands of `band` output rows.
// Measured on 24 MP pictures; a square's rows (one page each, 18 KB apart
// at three bytes) bound how many pages a walk touches.
struct TurnShape {
    uint32_t square_columns;
    uint32_t square_rows;
    uint32_t band;
};
constexpr TurnShape SHAPE_3 = {512, 256, 16};
constexpr TurnShape SHAPE_1 = {1024, 512, 16};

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
using TurnPixels = void (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t);

// Output rows [j, j_end), output columns [first, end), pixel by pixel.
template <uint32_t s, TurnRun run>
void turn_runs(const uint8_t* source, uint8_t* turned, uint32_t width, uint32_t height, uint32_t j, uint32_t j_end,
               uint32_t first, uint32_t end) {
    for (; j < j_end; ++j) run(source, turned + uint64_t{j} * height * s, width, height, j, first, end);
}

// The whole turn pixel by pixel, square by square: for a processor without
// the byte shuffle.
template <uint32_t s, TurnRun run, const TurnShape& shape>
void turn_by_runs(const uint8_t* source, uint8_t* turned, uint32_t width, uint32_t height) {
    for (uint32_t jo = 0; jo < width; jo += shape.square_columns) {
        const uint32_t jo_end = std::min(width, jo + shape.square_columns);
        for (uint32_t fo = 0; fo < height; fo += shape.square_rows) {
            turn_runs<s, run>(source, turned, width, height, jo, jo_end, fo, std::min(height, fo + shape.square_rows));
        }
    }
}

#ifdef MORVANE_BYTE_SHUFFLE
// `count` 16 x 16 tiles of one-byte pixels down a band of 16 output rows:
// `in` is the bottom source row of the first tile at the band's first
// column, `out` the band's first output row at the tile's first column.
// Each tile's 16 source rows, read bottom row first, are transposed by four
// rounds of byte interleaving into 16 output rows of 16 bytes. With `ahead`
// not 0, each tile also fetches its rows at `in + ahead` (the next band's).
__attribute__((target("ssse3"))) void turn_tiles_1(const uint8_t* in, uint32_t width, uint8_t* out, uint32_t height,
                                                   uint32_t count, int64_t ahead) {
    const int64_t stride = width;
    for (uint32_t n = 0; n < count; ++n, in -= 16 * stride, out += 16) {
        __m128i r[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            if (ahead != 0) __builtin_prefetch(in + ahead - i * stride);
            r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in - i * stride));
        }
#pragma GCC unroll 4
        for (int round = 0; round < 4; ++round) {
            __m128i t[16];
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                t[2 * k] = _mm_unpacklo_epi8(r[k], r[k + 8]);
                t[2 * k + 1] = _mm_unpackhi_epi8(r[k], r[k + 8]);
            }
#pragma GCC unroll 16
            for (int k = 0; k < 16; ++k) r[k] = t[k];
        }
#pragma GCC unroll 16
        for (uint32_t c = 0; c < 16; ++c)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + uint64_t{c} * height), r[c]);
    }
}

// `count` blocks of four source columns by four source rows of three-byte
// pixels down four output rows, `in` and `out` as for the tiles: each source
// row's four pixels widened to 32-bit lanes, the 4 x 4 lanes transposed,
// each output row narrowed back to 12 bytes and stored as 16, whose last
// four land on the next pixels of the output row, written later. With
// `ahead` not 0, each block also fetches its rows at `in + ahead`.
__attribute__((target("ssse3"))) void turn_blocks_3(const uint8_t* in, uint32_t width, uint8_t* out, uint32_t height,
                                                    uint32_t count, int64_t ahead) {
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const int64_t stride = int64_t{width} * 3;
    const uint64_t out_stride = uint64_t{height} * 3;
    for (uint32_t n = 0; n < count; ++n, in -= 4 * stride, out += 12) {
        __m128i r[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            if (ahead != 0) __builtin_prefetch(in + ahead - i * stride);
            r[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in - i * stride)), widen);
        }
        const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpackhi_epi32(r[0], r[1]);
        const __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
        const __m128i column[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2), _mm_unpacklo_epi64(t1, t3),
                                   _mm_unpackhi_epi64(t1, t3)};
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * out_stride), _mm_shuffle_epi8(column[k], narrow));
        }
    }
}

using TurnWalk = void (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t, int64_t);

// How the blocks of a pixel size are walked: a block of `side` x `side`
// pixels; `read_spare` bytes read past a block's source row (the vector
// reads 16 bytes where the block has side x s); `write_spare` likewise
// written past its output row, which the next pixels overwrite.
struct BlockWalk {
    uint32_t side;
    uint32_t read_spare;
    uint32_t write_spare;
    TurnWalk walk;
};
constexpr BlockWalk WALK_3 = {4, 4, 4, turn_blocks_3};
constexpr BlockWalk WALK_1 = {16, 0, 0, turn_tiles_1};

// The turn in whole blocks where they fit, the rest by runs. Blocks cover
// output rows [0, jw) and output columns [0, fh), where a block's spare
// bytes stay inside its output row; the store's last row (output column 0)
// is read by runs where the spare bytes would pass the store's end. Within
// a square, band by band, the first walk of a band fetches ahead the next
// band's source lines.
template <uint32_t s, TurnRun run, const TurnShape& shape, const BlockWalk& blocks>
void turn_by_blocks(const uint8_t* source, uint8_t* turned, uint32_t width, uint32_t height) {
    constexpr uint32_t side = blocks.side;
    const uint32_t spare_pixels = (blocks.write_spare + s - 1) / s;
    const uint32_t jw = width / side * side;
    const uint32_t fh = height >= side + spare_pixels ? (height - spare_pixels) / side * side : 0;
    const uint64_t stride = uint64_t{width} * s;
    for (uint32_t jo = 0; jo < jw; jo += shape.square_columns) {
        const uint32_t jo_end = std::min(jw, jo + shape.square_columns);
        for (uint32_t fo = 0; fo < fh; fo += shape.square_rows) {
            const uint32_t fo_end = std::min(fh, fo + shape.square_rows);
            for (uint32_t j0 = jo; j0 < jo_end; j0 += shape.band) {
                const uint32_t j_end = std::min(jo_end, j0 + shape.band);
                const int64_t ahead = j_end < jo_end ? int64_t{j_end - j0} * s : 0;
                for (uint32_t j = j0; j < j_end; j += side) {
                    uint32_t f = fo;
                    if (f == 0 && (uint64_t{j} + side) * s + blocks.read_spare > stride) {
                        turn_runs<s, run>(source, turned, width, height, j, j + side, 0, side);
                        f = side;
                    }
                    if (f >= fo_end) continue;
                    const uint8_t* in = source + uint64_t{height - 1 - f} * stride + uint64_t{j} * s;
                    uint8_t* out = turned + (uint64_t{j} * height + f) * s;
                    blocks.walk(in, width, out, height, (fo_end - f) / side, j == j0 ? ahead : 0);
                }
            }
        }
    }
    turn_runs<s, run>(source, turned, width, height, 0, jw, fh, height);
    turn_runs<s, run>(source, turned, width, height, jw, width, 0, height);
}
#endif

// The turn for a pixel size, chosen once for the processor.
TurnPixels choose_turn(uint32_t pixel_size) {
#ifdef MORVANE_BYTE_SHUFFLE
    if (have_byte_shuffle()) {
        return pixel_size == 1 ? turn_by_blocks<1, turn_run_1, SHAPE_1, WALK_1>
                               : turn_by_blocks<3, turn_run_3, SHAPE_3, WALK_3>;
    }
#endif
    return pixel_size == 1 ? turn_by_runs<1, turn_run_1, SHAPE_1> : turn_by_runs<3, turn_run_3, SHAPE_3>;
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
    pc::heap_commit_ahead(turned, bytes);  // written in bands from its front
    choose_turn(pixel_size)(image_store.pixels, turned, width, height);
    pc::heap_free(image_store.pixels);
    image_store.pixels = turned;
    image_store.pixels_size = bytes;
    image_store.write_pos = turned + bytes;
    set_view(height, width);
}
