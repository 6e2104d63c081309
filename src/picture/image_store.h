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

int open_image_store(uint32_t width, uint32_t height);
void store_row(const uint8_t* row, uint32_t length);
// The key test of the decode: Esc ends the program (exit code 255), any
// other key is read and dropped.
void listen_for_escape();
// How many key tests the decode has made so far: the file source adds one
// of its own only when the library reads long without one.
extern uint64_t escape_tests;
void free_image_buffers();
