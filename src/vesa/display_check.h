// Mode detection and set-up: the display check, the mode switch, the restore.
#pragma once

#include <cstdint>

#include "vesa/bios_services.h"

// The active VESA mode. Filled by the display check (mode_number and
// saved_bios_mode by the mode switch); read-only afterwards.
struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits_per_pixel = 0;  // 8, 15, 16, 24 or 32
    uint32_t bytes_per_pixel = 0; // 1 to 4
    uint32_t bytes_per_line = 0;
    uint32_t granularity = 0;     // bytes between window positions
    uint32_t window_base = 0;     // linear address of window A
    uint32_t mode_number = 0;
    uint32_t saved_bios_mode = 0;
};

extern DisplayMode display_mode;
extern RealBlock controller_block;  // 276 bytes asked
extern RealBlock mode_block;        // 296 bytes asked

// Returns only when the mode can be used; otherwise prints and exits with 1.
void check_display(uint32_t mode);
int detect_vbe();
int find_mode(uint32_t mode);
int derive_display_mode();
int match_layout(int red_size, int green_size, int blue_size,
                 int red_position, int green_position, int blue_position);
int open_info_blocks();
void close_info_blocks();

void enter_display_mode(uint32_t mode);
void leave_display_mode();
