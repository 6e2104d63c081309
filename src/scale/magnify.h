// Integer magnification 2..8 with its own panning.
#pragma once

#include <cstdint>

#include "picture/view_keys.h"

struct MagnifyState {
    int32_t factor = 0;
    int32_t pan_step = 0;
    int32_t mag_width = 0;
    int32_t mag_height = 0;
    int32_t shown_left = 0;
    int32_t shown_top = 0;
    int32_t shown_width = 0;
    int32_t shown_height = 0;
    int32_t pan_x = 0;
    int32_t pan_y = 0;
    // Builds in mag_line the magnified picture row under view row `row`.
    int (*mag_converter)(int32_t row, int32_t pan_x, int32_t pan_y) = nullptr;
    uint8_t* mag_line = nullptr;
};

extern MagnifyState magnify_state;

// Shows the picture at `factor` from pan (pan_x, pan_y) until a key leaves
// the view; the result carries the pan it was left at.
ViewResult magnify(int32_t factor, int32_t pan_x, int32_t pan_y);
int open_magnify(int32_t factor);
void choose_mag_converter();
void draw_magnified(int32_t pan_x, int32_t pan_y);
