// The viewer key loop: panning, the fit views, magnification, the turn.
#pragma once

#include <cstdint>

int view_key_loop();
int32_t convert_pan_x(uint32_t offset, uint32_t from_factor, uint32_t to_factor);
int32_t convert_pan_y(uint32_t offset, uint32_t from_factor, uint32_t to_factor);
