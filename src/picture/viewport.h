// The window of the picture on the screen and the row converters.
#pragma once

#include <cstdint>

// Converts window row `row` at pan offset (pan_x, pan_y) and writes it.
using RowConverter = int (*)(int32_t row, int32_t pan_x, int32_t pan_y);
// Writes one run of pixels, already in the display's format, at (x, y).
using RowWriter = int (*)(uint32_t x, uint32_t y, uint32_t count, uint8_t* pixels);

// Whether picture row `row` is drawn as it is decoded.
using RowTest = bool (*)(int32_t row);

// The test of a view that draws every decoded row of its window.
inline bool every_row(int32_t) { return true; }

struct ViewState {
    RowConverter row_converter = nullptr;
    RowWriter row_writer = nullptr;
    RowTest keeps_row = every_row;
    uint32_t screen_y = 0;
    uint32_t screen_x = 0;
    uint32_t picture_width = 0;
    uint32_t picture_height = 0;
    uint32_t visible_width = 0;
    int32_t visible_height = 0;
};

extern ViewState view_state;

void set_view(uint32_t width, uint32_t height);
// set_view, with write_run as the row writer and every decoded row drawn.
void place_at_full_size(uint32_t width, uint32_t height);
void set_reduced_view(uint32_t width, uint32_t height, int32_t ratio);
void choose_row_converter();
void redraw_view(int32_t pan_x, int32_t pan_y);

// Bytes one picture pixel takes in the store, by the pixel form in force: 1
// for palette indexes and grey levels, 3 (blue, green, red) for colour
// pictures in the wider modes.
uint32_t store_pixel_size();

int convert_row_8(int32_t row, int32_t pan_x, int32_t pan_y);
int convert_row_gray16(int32_t row, int32_t pan_x, int32_t pan_y);
int convert_row_color16(int32_t row, int32_t pan_x, int32_t pan_y);
int convert_row_gray24(int32_t row, int32_t pan_x, int32_t pan_y);
int convert_row_color24(int32_t row, int32_t pan_x, int32_t pan_y);
int convert_row_swapped24(int32_t row, int32_t pan_x, int32_t pan_y);
int convert_row_gray32(int32_t row, int32_t pan_x, int32_t pan_y);
int convert_row_color32(int32_t row, int32_t pan_x, int32_t pan_y);
int convert_row_swapped32(int32_t row, int32_t pan_x, int32_t pan_y);
