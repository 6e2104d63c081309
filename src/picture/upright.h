// The picture as the camera held it. The library decodes the rows in the
// order they are stored; under -a each is put into the image store where
// the Exif Orientation says it belongs, so that the store holds the upright
// picture, and what of it the window shows is drawn as it lands. Every view
// after the decode works on the upright store as if the file had been
// stored so.
#pragma once

#include <cstdint>

// The eight orientations: the stored picture turned or mirrored into the
// upright one. In the transposing ones (5 to 8) the stored rows become
// upright columns.
constexpr int ORIENTATION_STORED = 1;
constexpr int ORIENTATION_MIRRORED = 2;    // left and right exchanged
constexpr int ORIENTATION_HALF_TURN = 3;   // turned by half a turn
constexpr int ORIENTATION_FLIPPED = 4;     // top and bottom exchanged
constexpr int ORIENTATION_TRANSPOSED = 5;  // mirrored about the falling diagonal
constexpr int ORIENTATION_CLOCKWISE = 6;   // a quarter turn clockwise
constexpr int ORIENTATION_TRANSVERSE = 7;  // mirrored about the rising diagonal
constexpr int ORIENTATION_ANTICLOCKWISE = 8;

constexpr bool orientation_transposes(int orientation) { return orientation >= ORIENTATION_TRANSPOSED; }

// Writes `count` pixels of upright row `row`, already in the display's
// form, where the view in force puts them: those of the columns the view
// keeps from upright column `column` on, side by side (every column at
// full size, the kept ones in the reduced view).
using SpanWriter = int (*)(uint32_t column, uint32_t row, uint32_t count, uint8_t* pixels);

// Stored rows a band holds at most: each upright row receives this many
// pixels side by side in one placement.
constexpr uint32_t UPRIGHT_BAND_ROWS = 64;

// How the stored rows reach the upright store in this pass.
struct UprightRows {
    int orientation = ORIENTATION_STORED;
    uint32_t stored_width = 0;
    uint32_t stored_height = 0;
    uint32_t pixel_size = 1;   // bytes a pixel takes in the store
    uint32_t window_rows = 0;  // 1 + the last stored row the window shows while decoding
    uint32_t next_row = 0;     // stored rows taken in this pass
    // Transposing orientations: stored rows held until a band of them is
    // placed as upright columns in one sweep, and the upright columns placed
    // but not yet drawn.
    uint8_t* band = nullptr;
    uint32_t band_rows = 0;
    uint32_t band_fill = 0;
    uint32_t band_columns[UPRIGHT_BAND_ROWS] = {};  // the upright column of each band row
    uint32_t undrawn_first = 0;
    uint32_t undrawn_end = 0;
    uint32_t draw_columns = 0;   // undrawn columns that make a draw worth a sweep down the screen
    bool drawn_in_pass = false;  // the window shows something of this pass
    bool band_shows = false;     // the band holds a column the window shows
    SpanWriter span_writer = nullptr;
    // Room for one offset and one pixel an upright column: the kept columns
    // of a span, found once a draw, and their pixels gathered from a row of
    // the store, so that only those are read and put into the display's form.
    uint32_t* kept_columns = nullptr;
    uint8_t* gathered = nullptr;
};

extern UprightRows upright_rows;

// The upright picture's width and height for a stored one of W x H.
uint32_t upright_width(int orientation, uint32_t stored_width, uint32_t stored_height);
uint32_t upright_height(int orientation, uint32_t stored_width, uint32_t stored_height);

// Stored rows a transposing orientation holds in its band (0 for the
// others); the band takes them at the store's bytes a pixel.
uint32_t upright_band_rows(int orientation, uint32_t stored_height);
// After the store is open for the upright size and the picture placed:
// the row intake becomes take_upright_row, and the store's write position
// the place of the first stored row. `band`, `kept_columns` and `gathered`
// (room for the upright width at the store's bytes a pixel) are the
// caller's, for as long as the decode.
void open_upright_rows(int orientation, uint32_t stored_width, uint32_t stored_height, uint8_t* band,
                       uint32_t* kept_columns, uint8_t* gathered);
// The row intake under an orientation: the stored row (at the write
// position when made in place) goes into the upright store, and what of it
// lies in the window is drawn; the write position moves to the next row's
// place.
void take_upright_row(const uint8_t* row, uint32_t length);
// Before a later output pass: the stored rows come again from the first.
void restart_upright_rows();
// Passes over `count` stored rows that nothing will show; a later pass
// fills their places.
void pass_over_upright_rows(uint32_t count, uint32_t length);
// Whether the window shows anything of stored row `row` while decoding: the
// upright row or column it becomes lies in the window, and the reduction
// keeps it (the keep mask serves rows and columns alike). Before any
// orientation is opened, the picture as stored.
bool window_needs_stored_row(uint32_t row);
// The span writer of the full-size view: the window's part of the span at
// its place on the screen.
int write_window_span(uint32_t column, uint32_t row, uint32_t count, uint8_t* pixels);
