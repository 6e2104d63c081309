// The image store: the decoded picture in memory, its line buffer, and the
// row intake that appends each decoded row and draws it while it lies in
// the window.
#include "picture/image_store.h"

#include <algorithm>
#include <cstring>

#include "picture/pixel_form.h"
#include "picture/viewport.h"
#include "platform/pc.h"
#include "vesa/display_mode.h"
#include "vesa/messages.h"

ImageStore image_store;
RowIntake row_intake;

// The picture store and the line buffer; the placement is the caller's.
int open_image_store(uint32_t width, uint32_t height) {
    // Chosen once, before anything is sized by it: the bytes the store's rows
    // fill, the converters of every view, and whether the fit views are offered.
    choose_pixel_form();
    const uint64_t pixel_bytes = uint64_t{width} * height * 3;
    image_store.pixels = static_cast<uint8_t*>(allocate_or_hold(pixel_bytes, "V-1"));
    if (image_store.pixels == nullptr) return -1;
    // The rows fill it from the front, one or three bytes a pixel: only what
    // they will write is committed, not the spare two thirds of an 8-bit store.
    pc::heap_commit_ahead(image_store.pixels, uint64_t{width} * height * store_pixel_size());
    image_store.pixels_size = pixel_bytes;
    image_store.write_pos = image_store.pixels;

    // The longer side, so that the buffer still serves after a quarter turn.
    const uint64_t line_bytes = uint64_t{width > height ? width : height} * display_mode.bytes_per_pixel;
    image_store.line_buffer = static_cast<uint8_t*>(allocate_or_hold(line_bytes, "V-2"));
    if (image_store.line_buffer == nullptr) {
        pc::heap_free(image_store.pixels);
        image_store.pixels = nullptr;
        image_store.write_pos = nullptr;
        image_store.pixels_size = 0;
        return -1;
    }
    return 0;
}

// The row intake: append to the store, draw while in the window.
void store_row(const uint8_t* row, uint32_t length) {
    if (row != image_store.write_pos) std::memcpy(image_store.write_pos, row, length);  // else made in place
    if (image_store.rows_drawn < view_state.visible_height) {
        const int row_number = image_store.rows_drawn;
        image_store.rows_drawn = row_number + 1;
        // A row that the view drops is not converted only to be dropped.
        if ((*view_state.keeps_row)(row_number)) (*view_state.row_converter)(row_number, 0, 0);
    }
    image_store.write_pos += length;
}

void pass_over_rows(uint32_t count, uint32_t length) {
    const int64_t undrawn = int64_t{view_state.visible_height} - image_store.rows_drawn;
    if (undrawn > 0) image_store.rows_drawn += static_cast<int>(std::min<int64_t>(count, undrawn));
    image_store.write_pos += uint64_t{count} * length;
}

void restart_stored_rows() {
    image_store.write_pos = image_store.pixels;
    image_store.rows_drawn = 0;
}

// Exit handler: the line buffer, then the pixels.
void free_image_buffers() {
    if (image_store.line_buffer != nullptr) {
        pc::heap_free(image_store.line_buffer);
        image_store.line_buffer = nullptr;
    }
    if (image_store.pixels != nullptr) {
        pc::heap_free(image_store.pixels);
        image_store.pixels = nullptr;
        image_store.write_pos = nullptr;
    }
}
