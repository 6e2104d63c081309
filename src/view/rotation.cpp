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

// Turns a W x H picture of S-byte pixels from `source` into `turned`.
template <uint32_t S>
void turn_pixels(const uint8_t* source, uint8_t* turned, uint32_t width, uint32_t height) {
    for (uint32_t row0 = 0; row0 < height; row0 += TILE) {
        const uint32_t row_end = std::min(height, row0 + TILE);
        for (uint32_t col0 = 0; col0 < width; col0 += TILE) {
            const uint32_t col_end = std::min(width, col0 + TILE);
            for (uint32_t i = row0; i < row_end; ++i) {
                const uint8_t* in = source + (static_cast<uint64_t>(i) * width + col0) * S;
                uint8_t* out = turned + (static_cast<uint64_t>(col0) * height + (height - 1 - i)) * S;
                for (uint32_t j = col0; j < col_end; ++j, in += S, out += static_cast<uint64_t>(height) * S) {
                    std::memcpy(out, in, S);
                }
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
