// Placement of the picture on the screen, the row converters, the redraw.
//
// The picture lies whole in the image store; the screen shows a window of it,
// centred when the picture is smaller than the screen and cropped when it is
// larger. One row converter per display form turns a window row into the
// mode's pixels in the line buffer and hands it to the row writer in force.
// The converter is picked once from a table, so no per-pixel loop asks which
// mode it is in.
#include "picture/viewport.h"

#include <cstring>
#include <iterator>

#include "picture/image_store.h"
#include "picture/pixel_form.h"
#include "picture/pixel_rows.h"
#include "platform/pc.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"

ViewState view_state;

uint32_t store_pixel_size() { return pixel_form == FORM_INDEXED_8 || is_grey_form(pixel_form) ? 1u : 3u; }

// Places a picture of W x H at full size: centred or cropped, each way apart.
void set_view(uint32_t width, uint32_t height) {
    const uint32_t screen_width = display_mode.width;
    const uint32_t screen_height = display_mode.height;
    view_state.picture_width = width;
    if (width < screen_width) {
        view_state.visible_width = width;
        view_state.screen_x = (screen_width - width) >> 1;
    } else {
        view_state.visible_width = screen_width;
        view_state.screen_x = 0;
    }
    if (height < screen_height) {
        view_state.visible_height = static_cast<int32_t>(height);
        view_state.screen_y = (screen_height - height) >> 1;
    } else {
        view_state.visible_height = static_cast<int32_t>(screen_height);
        view_state.screen_y = 0;
    }
    view_state.picture_height = height;
}

void place_at_full_size(uint32_t width, uint32_t height) {
    set_view(width, height);
    view_state.row_writer = write_run;
    view_state.keeps_row = every_row;
}

// While reducing, every row and pixel passes the converter; the offsets
// centre the size the picture takes once the reducing writer has thinned it.
void set_reduced_view(uint32_t width, uint32_t height, int32_t ratio) {
    view_state.picture_width = width;
    view_state.visible_width = width;
    view_state.picture_height = height;
    view_state.visible_height = static_cast<int32_t>(height);
    const int32_t reduced_width = static_cast<int32_t>(width) * ratio / 1024;
    const int32_t reduced_height = static_cast<int32_t>(height) * ratio / 1024;
    view_state.screen_x = (display_mode.width - static_cast<uint32_t>(reduced_width)) >> 1;
    view_state.screen_y = (display_mode.height - static_cast<uint32_t>(reduced_height)) >> 1;
}

namespace {

// First stored byte of window row `row` at pan (pan_x, pan_y).
const uint8_t* window_source(int32_t row, int32_t pan_x, int32_t pan_y, uint32_t pixel_size) {
    const uint64_t pixel = static_cast<uint64_t>(static_cast<uint32_t>(row + pan_y)) * view_state.picture_width +
                           static_cast<uint32_t>(pan_x);
    return image_store.pixels + pixel * pixel_size;
}

int write_window_row(int32_t row) {
    return view_state.row_writer(view_state.screen_x, static_cast<uint32_t>(row) + view_state.screen_y,
                                 view_state.visible_width, image_store.line_buffer);
}

// A row whose stored form is already the screen's goes from the store as it
// lies, unless the reducing writer is in force: that one thins its line in
// place, so it gets a copy in the line buffer.
int write_stored_row(int32_t row, const uint8_t* source, size_t bytes) {
    if (view_state.row_writer == write_run) {
        return write_run(view_state.screen_x, static_cast<uint32_t>(row) + view_state.screen_y,
                         view_state.visible_width, const_cast<uint8_t*>(source));
    }
    std::memcpy(image_store.line_buffer, source, bytes);
    return write_window_row(row);
}

// The window row in the line buffer, converted by FORM from its stored
// pixels of S bytes, then written.
template <uint32_t S, void (*FORM)(const uint8_t*, uint8_t*, uint32_t)>
int convert_window_row(int32_t row, int32_t pan_x, int32_t pan_y) {
    FORM(window_source(row, pan_x, pan_y, S), image_store.line_buffer, view_state.visible_width);
    return write_window_row(row);
}

}  // namespace

int convert_row_8(int32_t row, int32_t pan_x, int32_t pan_y) {
    return write_stored_row(row, window_source(row, pan_x, pan_y, 1), view_state.visible_width);
}

int convert_row_gray16(int32_t row, int32_t pan_x, int32_t pan_y) {
    return convert_window_row<1, pack_grey_pixels_16>(row, pan_x, pan_y);
}

int convert_row_color16(int32_t row, int32_t pan_x, int32_t pan_y) {
    return convert_window_row<3, pack_colour_pixels_16>(row, pan_x, pan_y);
}

int convert_row_gray24(int32_t row, int32_t pan_x, int32_t pan_y) {
    return convert_window_row<1, grey_pixels_24>(row, pan_x, pan_y);
}

int convert_row_color24(int32_t row, int32_t pan_x, int32_t pan_y) {
    return write_stored_row(row, window_source(row, pan_x, pan_y, 3),
                            static_cast<size_t>(view_state.visible_width) * 3);
}

int convert_row_swapped24(int32_t row, int32_t pan_x, int32_t pan_y) {
    return convert_window_row<3, swap_pixels_24>(row, pan_x, pan_y);
}

int convert_row_gray32(int32_t row, int32_t pan_x, int32_t pan_y) {
    return convert_window_row<1, grey_pixels_32>(row, pan_x, pan_y);
}

int convert_row_color32(int32_t row, int32_t pan_x, int32_t pan_y) {
    return convert_window_row<3, widen_pixels_32>(row, pan_x, pan_y);
}

int convert_row_swapped32(int32_t row, int32_t pan_x, int32_t pan_y) {
    return convert_window_row<3, swap_widen_pixels_32>(row, pan_x, pan_y);
}

// One converter per pixel form: the form the store was opened for, which the
// magnified and fit views follow as well.
void choose_row_converter() {
    // clang-format off
    static constexpr RowConverter converters[] = {
        convert_row_8,        convert_row_8,         // indexed, grey
        convert_row_gray16,   convert_row_color16,
        convert_row_gray24,   convert_row_color24,   convert_row_swapped24,
        convert_row_gray32,   convert_row_color32,   convert_row_swapped32,
    };
    // clang-format on
    static_assert(std::size(converters) == PIXEL_FORM_COUNT);
    view_state.row_converter = converters[pixel_form];
}

// Redraws the window; a waiting key stops it before the next row, so that a
// held arrow key is answered at once. The key stays for the caller to read.
void redraw_view(int32_t pan_x, int32_t pan_y) {
    for (int32_t row = 0; row < view_state.visible_height; ++row) {
        if (pc::key_waiting()) {
            return;
        }
        view_state.row_converter(row, pan_x, pan_y);
    }
}
