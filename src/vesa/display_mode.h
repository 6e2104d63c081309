// The active VESA mode, read by every layer that draws.
#pragma once

#include <cstdint>

// Filled by the display check (mode_number and saved_bios_mode by the mode
// switch); read-only afterwards.
struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits_per_pixel = 0;   // 8, 15, 16, 24 or 32
    uint32_t bytes_per_pixel = 0;  // 1 to 4
    uint32_t bytes_per_line = 0;
    uint32_t granularity = 0;  // bytes between window positions
    uint32_t window_base = 0;  // linear address of window A
    uint32_t mode_number = 0;
    uint32_t saved_bios_mode = 0;
};

extern DisplayMode display_mode;
