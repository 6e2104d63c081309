// The banked frame buffer: every pixel reaches the screen through window A.
#pragma once

#include <cstdint>

// Window position last given to the BIOS, in granularity units; -1 = unknown.
extern int32_t current_bank;

void set_bank(int32_t bank);
// Sets VESA mode `mode` through the BIOS, which puts window A back at
// position 0 as part of the mode set; the cached bank is forgotten with it,
// so the next set_bank reaches the BIOS whatever bank it asks for.
void set_mode_and_forget_bank(uint32_t mode);
// Copies `count` ready-packed pixels to (x, y), moving window A at every bank
// boundary the run crosses.
// `pixels` is not modified. Has the row writer's signature.
int write_run(uint32_t x, uint32_t y, uint32_t count, uint8_t* pixels);
void clear_screen();
// clear_screen, then the palette again in 8-bit modes, where the BIOS's own
// clear (-c) leaves the DAC at its defaults.
void blank_screen();
