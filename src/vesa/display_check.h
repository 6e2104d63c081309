// Mode detection and set-up: the display check, the mode switch, the restore.
#pragma once

#include <cstdint>

#include "vesa/bios_services.h"
#include "vesa/display_mode.h"

extern RealBlock controller_block;  // 276 bytes asked, 256 filled by 4F00h
extern RealBlock mode_block;        // 296 bytes asked, 256 filled by 4F01h

// Returns only when the mode can be used; otherwise prints and exits with 1.
void check_display(uint32_t mode);

// Why the display check refused the display, which a desktop start tells
// its user in plain words.
enum class DisplayRefusal { none, no_vesa_bios, mode_not_listed, pixel_layout, few_colours };
extern DisplayRefusal display_refusal;
int detect_vbe();
int find_mode(uint32_t mode);
int derive_display_mode();
int match_layout(int red_size, int green_size, int blue_size, int red_position, int green_position, int blue_position);
int open_info_blocks();
void close_info_blocks();

void enter_display_mode(uint32_t mode);
void leave_display_mode();
