// The viewer key loop: panning, the fit views, magnification, the turn.
#pragma once

#include <cstdint>

// Runs the viewer until a leaving key; returns that key's code (0 when the
// viewing is skipped, or for an extended key that leaves the first fit view).
int view_key_loop();
int32_t convert_pan_x(uint32_t offset, uint32_t from_factor, uint32_t to_factor);
int32_t convert_pan_y(uint32_t offset, uint32_t from_factor, uint32_t to_factor);
