// The decoded picture in memory: the store, its line buffer and the row intake.
#pragma once

#include <cstdint>

struct ImageStore {
    uint8_t* pixels = nullptr;       // width x height x 3 bytes; rows use store_pixel_size() a pixel
    uint8_t* line_buffer = nullptr;  // max(width, height) x bytes_per_pixel
    uint8_t* write_pos = nullptr;
    uint64_t pixels_size = 0;  // bytes allocated for `pixels`
    int rows_drawn = 0;
};

extern ImageStore image_store;

// The picture store and the line buffer for a W x H picture; 0, or -1 with
// the memory failure held back. The placement is the caller's.
int open_image_store(uint32_t width, uint32_t height);
// Appends one decoded row and draws it while it lies in the window.
void store_row(const uint8_t* row, uint32_t length);
// Passes over `count` decoded rows that nothing will show: their place in
// the store is left as it was (a later pass fills it), and the window counts
// them as it counts the rows it drops.
void pass_over_rows(uint32_t count, uint32_t length);
// Before a later output pass: the rows come again from the first.
void restart_stored_rows();

// The row intake in force, chosen when the store opens: the rows appended as
// they come, or put where an orientation says (picture/upright.h). A row
// the library made in place lies at `write_pos`; after the intake,
// `write_pos` is where the next row goes.
struct RowIntake {
    void (*take_row)(const uint8_t* row, uint32_t length) = store_row;
    void (*pass_over)(uint32_t count, uint32_t length) = pass_over_rows;
    void (*restart)() = restart_stored_rows;
};

extern RowIntake row_intake;
void free_image_buffers();
