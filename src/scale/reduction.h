// Reduction while decoding: subsampling by a keep mask of 1024 entries.
#pragma once

#include <cstdint>

constexpr int KEEP_MASK_LENGTH = 1024;

extern uint8_t* keep_mask;
extern int32_t rows_kept;
// The compaction in force, chosen by bytes per pixel.
extern int (*compact_row)(uint8_t* line);

int choose_reduction(uint32_t width, uint32_t height);
void build_keep_mask(uint8_t* mask, int length, int n);
int compact_row_1(uint8_t* line);
int compact_row_2(uint8_t* line);
int compact_row_3(uint8_t* line);
int compact_row_4(uint8_t* line);
void choose_compact_row();
// Whether picture row `row` is kept (its number modulo the mask's length).
bool reduction_keeps_row(int32_t row);
int reduced_row_writer(uint32_t x, uint32_t y, uint32_t count, uint8_t* line);
void free_keep_mask();
