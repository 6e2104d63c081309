// The 256-colour palette (the quantiser's colour map or a grey ramp, loaded
// into the DAC) and the packing of 15- and 16-bit pixels.
#include "vesa/palette.h"

#include "vesa/bios_services.h"
#include "vesa/messages.h"
#include "vesa/options.h"

Palette palette;
PixelPacking pixel_packing;

// Appends one 8-bit component as a 6-bit DAC value. Components past the
// 256th entry are dropped so a longer map can never overrun the table.
void add_palette_component(int value) {
    if (palette.filled >= sizeof palette.entries) return;
    palette.entries[palette.filled++] = static_cast<uint8_t>(value >> 2);
}

// A new map starts; that a failed load was told holds for the whole run.
void clear_palette() {
    const bool failure_held = palette.failure_held;
    palette = Palette{};
    palette.failure_held = failure_held;
}

// Grey output gets the ramp; all 256 entries go to the DAC whatever was filled.
// If the BIOS call finds no conventional memory the DAC keeps what it had,
// and the picture is drawn in colours that are not its own: the user is told
// at exit, once.
void load_palette() {
    if (options.grayscale) {
        for (int i = 0; i < 256; ++i) {
            const uint8_t grey = static_cast<uint8_t>(i >> 2);
            palette.entries[3 * i] = grey;
            palette.entries[3 * i + 1] = grey;
            palette.entries[3 * i + 2] = grey;
        }
    }
    if (vga_set_dac_block(0, 256, palette.entries) == 0 || palette.failure_held) return;
    palette.failure_held = true;
    hold_message(PALETTE_FAILURE_MESSAGE);
}

// 5:6:5 for a 16-bit mode, 5:5:5 for anything else that packs two bytes.
void choose_pixel_packing(uint32_t bits_per_pixel) {
    if (bits_per_pixel == 16) pixel_packing = PixelPacking{11, 2};
    else pixel_packing = PixelPacking{10, 3};
}
