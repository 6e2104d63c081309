// Fit to screen: the area-averaging shrink and the interpolating enlarge.
#pragma once

#include <cstdint>

#include "picture/view_keys.h"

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

// fit_state and the row loading and output forms in force, as at process
// start (nothing is freed).
void reset_fit_records();
// The shrink's plan alone, as at process start.
void reset_shrink_plan();

// Each shows its fit view and hands back the key that left it and where it
// sends the viewing.
ViewResult fit_shrink(int clear_first, const uint8_t* pixels);
ViewResult fit_enlarge(int clear_first, const uint8_t* pixels);

// `site` names the last of the five allocations for fault injection, and the
// memory failure held when any of them cannot be had.
int open_fit_buffers(int32_t pixel_count, const char* site);
// The opening both fit views share: the picture's size, the ratio of
// `ratio_search`, the geometry, the five buffers, the view's own set-up
// (`open_own`, or nullptr), the screen cleared when `clear_first`, the grey
// ramp again in 8-bit grey, the column sums zeroed. 0; -1 when the ratio
// leaves nothing to fit (1024) or none fits (0), or with the memory failure
// at `site` held back.
int open_fit_view(int clear_first, int32_t (*ratio_search)(uint32_t width, uint32_t height), int (*open_own)(),
                  const char* site);
void close_fit_buffers();
const uint8_t* load_source_row(const uint8_t* position);
// The shrink's horizontal pass reads a picture row in place through a plan
// of the source pixels and weights of each output pixel, made for the
// current src_width, fit_width and stored pixel size; 0, or -1 without memory.
int open_shrink_plan();
void close_shrink_plan();
void shrink_horizontal(const uint8_t* row);
bool shrink_vertical();
// One picture row across and into the column sums, by the plan's passes
// (the two above, or one pass doing both); true when fit_state.out_row holds
// a finished output row.
bool shrink_row(const uint8_t* row);
void enlarge_horizontal();
bool enlarge_vertical();
void write_fit_row();
// Sets ratio, fit_width/height and the centred fit_left/top from src_width/height.
void set_fit_geometry(int32_t ratio);
// Reads the key that leaves a fit view (an extended key's scan code is
// dropped): a digit 2..8 goes to the magnified view at its factor, Q ends
// the viewing, any other key goes back to the normal view.
ViewResult read_leaving_key();
// A fit view that cannot be shown, or has no memory, is left as if by Space.
ViewResult left_as_if_space();
// The ratio searches: the largest n at which the picture fits the screen;
// the shrink's lies in 0..1024, the enlarge's is 1024 or more.
int32_t shrink_ratio(uint32_t width, uint32_t height);
int32_t enlarge_ratio(uint32_t width, uint32_t height);
