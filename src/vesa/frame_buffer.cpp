// The banked frame buffer: runs of ready-packed pixels reach video memory
// through window A, and the BIOS is asked to move the window only when the
// bank changes.
#include "vesa/frame_buffer.h"

#include <cstring>

#include "platform/pc.h"
#include "vesa/bios_services.h"
#include "vesa/display_mode.h"
#include "vesa/options.h"
#include "vesa/palette.h"

// -1 at start, so the first set_bank always reaches the BIOS, even for bank 0.
int32_t current_bank = -1;

namespace {

uint8_t* window_a() { return pc::linear(display_mode.window_base); }

// How many of `bytes` from `start` in window A lie inside the mapped first
// megabyte. Always all of them for a window of at most 64 KB; a card that
// reports a larger granularity must not lead a copy out of that memory.
uint32_t window_room(uint32_t start, uint32_t bytes) {
    const uint64_t first = uint64_t{display_mode.window_base} + start;
    if (first >= pc::LOW_MEMORY_SIZE) return 0;
    const uint64_t room = pc::LOW_MEMORY_SIZE - first;
    return room < bytes ? static_cast<uint32_t>(room) : bytes;
}

void copy_to_window(uint32_t start, const uint8_t* source, uint32_t bytes) {
    std::memcpy(window_a() + start, source, window_room(start, bytes));
}

}  // namespace

void set_bank(int32_t bank) {
    if (bank == current_bank) return;
    current_bank = bank;
    vbe_set_window(static_cast<uint32_t>(bank));
}

void set_mode_and_forget_bank(uint32_t mode) {
    vbe_set_mode(mode);
    current_bank = -1;
}

// Copies `count` pixels to (x, y), moving the window at each bank boundary.
// The rows of the modes in use cross at most one boundary; a row longer than
// a bank (a small granularity with a wide mode) is split again at each
// further boundary rather than run past the end of the bank.
int write_run(uint32_t x, uint32_t y, uint32_t count, uint8_t* pixels) {
    const uint32_t granularity = display_mode.granularity;
    const uint32_t offset = y * display_mode.bytes_per_line + x * display_mode.bytes_per_pixel;
    uint32_t bank = offset / granularity;
    uint32_t start = offset % granularity;
    uint32_t remaining = count * display_mode.bytes_per_pixel;
    const uint8_t* source = pixels;

    set_bank(static_cast<int32_t>(bank));
    while (start + remaining > granularity) {
        const uint32_t part = granularity - start;
        copy_to_window(start, source, part);
        source += part;
        remaining -= part;
        start = 0;
        set_bank(static_cast<int32_t>(++bank));
    }
    copy_to_window(start, source, remaining);
    return 0;
}

// Blanks the screen: every bank zeroed by software, or (-c) the BIOS's own
// clear through setting the mode again.
void clear_screen() {
    if (!options.software_clear) {
        set_mode_and_forget_bank(display_mode.mode_number);
        return;
    }
    const uint32_t granularity = display_mode.granularity;
    const uint32_t banks = (display_mode.height * display_mode.bytes_per_line + granularity - 1) / granularity;
    for (uint32_t bank = 0; bank < banks; ++bank) {
        set_bank(static_cast<int32_t>(bank));
        std::memset(window_a(), 0, window_room(0, granularity));
    }
}

void blank_screen() {
    clear_screen();
    if (display_mode.bytes_per_pixel == 1) {
        load_palette();
    }
}
