// Fit to screen: the area-averaging shrink and the interpolating enlarge.
#pragma once

#include <cstdint>

struct FitState {
    int32_t ratio = 0;
    int32_t src_width = 0;
    int32_t src_height = 0;
    int32_t fit_width = 0;
    int32_t fit_height = 0;
    int32_t fit_left = 0;
    int32_t fit_top = 0;
    int32_t row_phase = 0;
    int32_t rows_written = 0;
    uint8_t* source_row = nullptr;
    uint8_t* scaled_row = nullptr;
    uint32_t* column_sums = nullptr;
    uint8_t* out_row = nullptr;
    uint8_t* screen_row = nullptr;
};

extern FitState fit_state;

int fit_shrink(int clear_first, const uint8_t* pixels);
int fit_enlarge(int clear_first, const uint8_t* pixels);

int open_fit_buffers(int32_t pixel_count, const char* message);
void close_fit_buffers();
const uint8_t* load_source_row(const uint8_t* position);
void shrink_horizontal();
bool shrink_vertical();
void enlarge_horizontal();
bool enlarge_vertical();
void write_fit_row();
// The ratio searches: largest n at which the picture fits (0..1024).
int32_t shrink_ratio(uint32_t width, uint32_t height);
int32_t enlarge_ratio(uint32_t width, uint32_t height);
