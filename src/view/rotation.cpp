// The quarter turn clockwise of the picture store, in place.
//
// The picture is turned into one temporary buffer of the store's size and
// copied back; pixel (x, y) of a W x H picture lands at (H - 1 - y, x) of the
// H x W result. The traversal goes tile by tile so that both the reads and the
// strided writes stay within a few cache lines; the result is the same as
// walking the source row by row.
#include "view/rotation.h"

#include <algorithm>
#include <cstring>

#include "platform/pc.h"
#include "view/image_store.h"
#include "view/viewport.h"

namespace {

constexpr uint32_t TILE = 64;

// One output row's part within a tile: source column `column` from row
// `last` up to row `first`, which lands as one contiguous run. Three-byte
// pixels move as 4-byte words whose spare byte the next pixel overwrites;
// the run's last pixel, whose neighbour belongs to another tile, and a
// source pixel at the very end of the store move as three bytes.
template <uint32_t S>
void turn_run(const uint8_t* source, uint8_t* out, uint32_t width, uint32_t column, uint32_t first,
              uint32_t last, bool ends_store) {
    const uint64_t stride = static_cast<uint64_t>(width) * S;
    const uint8_t* in = source + (static_cast<uint64_t>(last) * width + column) * S;
    uint32_t i = last;
    if constexpr (S == 3) {
        if (ends_store && i > first) {
            std::memcpy(out, in, 3);
            --i, in -= stride, out += 3;
        }
        for (; i > first; --i, in -= stride, out += 3) {
            uint32_t word;
            std::memcpy(&word, in, 4);
            std::memcpy(out, &word, 4);
        }
    } else {
        for (; i > first; --i, in -= stride, out += S) std::memcpy(out, in, S);
    }
    std::memcpy(out, in, S);
}

// Turns a W x H picture of S-byte pixels from `source` into `turned`, tile
// by tile, each output row of a tile written front to back.
template <uint32_t S>
void turn_pixels(const uint8_t* source, uint8_t* turned, uint32_t width, uint32_t height) {
    for (uint32_t row0 = 0; row0 < height; row0 += TILE) {
        const uint32_t row_end = std::min(height, row0 + TILE);
        for (uint32_t col0 = 0; col0 < width; col0 += TILE) {
            const uint32_t col_end = std::min(width, col0 + TILE);
            for (uint32_t j = col0; j < col_end; ++j) {
                // Source row i goes to output column H - 1 - i: the tile's
                // bottom row comes first in output row j.
                uint8_t* out = turned + (static_cast<uint64_t>(j) * height + (height - row_end)) * S;
                const bool ends_store = j == width - 1 && row_end == height;
                turn_run<S>(source, out, width, j, row0, row_end - 1, ends_store);
            }
        }
    }
}

using TurnPixels = void (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t);

}  // namespace

void rotate_quarter_turn() {
    const uint32_t width = view_state.picture_width;
    const uint32_t height = view_state.picture_height;
    const uint64_t pixel_count = static_cast<uint64_t>(width) * height;
    auto* turned = static_cast<uint8_t*>(pc::heap_alloc(pixel_count * 3, "rotate"));
    if (turned == nullptr) {
        return;  // nothing turned, nothing said: the key loop redraws as it was
    }
    const uint32_t pixel_size = store_pixel_size();
    const TurnPixels turn = pixel_size == 1 ? turn_pixels<1> : turn_pixels<3>;
    turn(image_store.pixels, turned, width, height);
    std::memcpy(image_store.pixels, turned, pixel_count * pixel_size);
    pc::heap_free(turned);
    set_view(height, width);
}
