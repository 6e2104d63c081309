// The 256-colour palette and the packing of 15- and 16-bit pixels.
#pragma once

#include <cstdint>

struct Palette {
    uint8_t entries[768] = {};  // red, green, blue; 6-bit DAC values
    uint32_t filled = 0;        // bytes appended so far
    bool failure_held = false;  // the message of a failed load is held already
};

// Held when the DAC could not be loaded, once a run however often it fails.
constexpr const char* PALETTE_FAILURE_MESSAGE =
    "Cannot load the palette: not enough conventional memory; the colours shown were wrong\n";

extern Palette palette;

void add_palette_component(int value);
// Back to all black with nothing appended, for a colour map that replaces
// the one the palette holds.
void clear_palette();
void load_palette();

// The field shifts of the 2-byte layout, chosen once from bits_per_pixel so
// that packing a pixel tests no mode.
struct PixelPacking {
    uint32_t red_shift = 10;  // 11 for 5:6:5
    uint32_t green_loss = 3;  // 2 for 5:6:5
};
extern PixelPacking pixel_packing;
void choose_pixel_packing(uint32_t bits_per_pixel);

// Red in the high bits: 5 bits, then green's 5 or 6, then blue's 5.
inline uint16_t pack_with(const PixelPacking& packing, uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint16_t>((red >> 3) << packing.red_shift | (green >> packing.green_loss) << 5 | (blue >> 3));
}

inline uint16_t pack_pixel(uint32_t red, uint32_t green, uint32_t blue) {
    return pack_with(pixel_packing, red, green, blue);
}
