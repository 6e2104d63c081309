// Reduction while decoding: subsampling by a keep mask of 1024 entries.
#pragma once

#include <cstdint>

constexpr int KEEP_MASK_LENGTH = 1024;

extern uint8_t* keep_mask;
// The ratio the picture is reduced by while decoding, in 1024ths; 0 when it
// is not reduced (not asked for, fits already, or not even 1/1024 fits).
extern int32_t reduction_ratio;
extern int32_t rows_kept;
// The compaction in force, chosen by bytes per pixel, of a whole picture row.
extern int (*compact_row)(uint8_t* line);

// The ratio for a W x H picture into reduction_ratio, with its keep mask;
// 0, or -1 with the memory failure held back when the mask cannot be had.
int choose_reduction(uint32_t width, uint32_t height);
// The reduction installed for a W x H picture: its ratio and mask, then the
// reduced view with its writer and compaction, or the picture at full size
// where no reduction applies; 0, or -1 as choose_reduction.
int open_reduction(uint32_t width, uint32_t height);
void build_keep_mask(uint8_t* mask, int length, int n);
int compact_row_1(uint8_t* line);
int compact_row_2(uint8_t* line);
int compact_row_3(uint8_t* line);
int compact_row_4(uint8_t* line);
void choose_compact_row();
// Whether picture row `row` is kept (its number modulo the mask's length).
bool reduction_keeps_row(int32_t row);
int reduced_row_writer(uint32_t x, uint32_t y, uint32_t count, uint8_t* line);
// The span writer of the reduced view under an orientation, whose rows and
// columns come in any order (picture/upright.h); the span holds only the
// pixels of the columns the mask keeps, gathered by its caller, and it is
// placed by the kept entries before its column and row, counted once the
// mask is built.
int reduced_span_writer(uint32_t column, uint32_t row, uint32_t count, uint8_t* line);
void count_kept_entries();
void free_keep_mask();
