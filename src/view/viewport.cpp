// Placement of the picture on the screen, the row converters, the redraw.
//
// The picture lies whole in the image store; the screen shows a window of it,
// centred when the picture is smaller than the screen and cropped when it is
// larger. One row converter per display form turns a window row into the
// mode's pixels in the line buffer and hands it to the row writer in force.
// The converter is picked once from a table, so no per-pixel loop asks which
// mode it is in.
#include "view/viewport.h"

#include <cstring>
#include <iterator>

#include "platform/pc.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"
#include "vesa/palette.h"
#include "view/image_store.h"
#include "view/pixel_form.h"
#include "view/pixel_shuffle.h"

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

// pack_pixel with the packing held in a local: the row loops store through
// byte pointers, after which the compiler would read the global again.
inline uint16_t pack_with(const PixelPacking& packing, uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint16_t>((red >> 3) << packing.red_shift | (green >> packing.green_loss) << 5 | (blue >> 3));
}

void put_word(uint8_t* out, uint16_t word) {
    out[0] = static_cast<uint8_t>(word & 0xFF);  // low byte first
    out[1] = static_cast<uint8_t>(word >> 8);
}

}  // namespace

int convert_row_8(int32_t row, int32_t pan_x, int32_t pan_y) {
    return write_stored_row(row, window_source(row, pan_x, pan_y, 1), view_state.visible_width);
}

int convert_row_gray16(int32_t row, int32_t pan_x, int32_t pan_y) {
    const uint8_t* in = window_source(row, pan_x, pan_y, 1);
    uint8_t* out = image_store.line_buffer;
    const uint32_t count = view_state.visible_width;
    const PixelPacking packing = pixel_packing;
    const uint32_t done = pack_grey_row(in, out, count, packing.red_shift, packing.green_loss);
    out += done * 2;
    for (uint32_t i = done; i < count; ++i, out += 2) {
        put_word(out, pack_with(packing, in[i], in[i], in[i]));
    }
    return write_window_row(row);
}

int convert_row_color16(int32_t row, int32_t pan_x, int32_t pan_y) {
    const uint8_t* in = window_source(row, pan_x, pan_y, 3);
    uint8_t* out = image_store.line_buffer;
    const uint32_t count = view_state.visible_width;
    const PixelPacking packing = pixel_packing;
    const uint32_t done = pack_colour_row(in, out, count, packing.red_shift, packing.green_loss);
    in += done * 3;
    out += done * 2;
    for (uint32_t i = done; i < count; ++i, in += 3, out += 2) {
        put_word(out, pack_with(packing, in[2], in[1], in[0]));
    }
    return write_window_row(row);
}

int convert_row_gray24(int32_t row, int32_t pan_x, int32_t pan_y) {
    const uint8_t* in = window_source(row, pan_x, pan_y, 1);
    const uint32_t count = view_state.visible_width;
    const uint32_t done = shuffle_row<GREY_24>(in, image_store.line_buffer, count);
    uint8_t* out = image_store.line_buffer + done * 3;
    for (uint32_t i = done; i < count; ++i, out += 3) {
        out[0] = out[1] = out[2] = in[i];
    }
    return write_window_row(row);
}

int convert_row_color24(int32_t row, int32_t pan_x, int32_t pan_y) {
    return write_stored_row(row, window_source(row, pan_x, pan_y, 3),
                            static_cast<size_t>(view_state.visible_width) * 3);
}

int convert_row_swapped24(int32_t row, int32_t pan_x, int32_t pan_y) {
    const uint8_t* source = window_source(row, pan_x, pan_y, 3);
    const uint32_t count = view_state.visible_width;
    const uint32_t done = shuffle_row<SWAP_24>(source, image_store.line_buffer, count);
    const uint8_t* in = source + done * 3;
    uint8_t* out = image_store.line_buffer + done * 3;
    for (uint32_t i = done; i < count; ++i, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
    return write_window_row(row);
}

int convert_row_gray32(int32_t row, int32_t pan_x, int32_t pan_y) {
    const uint8_t* in = window_source(row, pan_x, pan_y, 1);
    const uint32_t count = view_state.visible_width;
    const uint32_t done = shuffle_row<GREY_32>(in, image_store.line_buffer, count);
    uint8_t* out = image_store.line_buffer + done * 4;
    for (uint32_t i = done; i < count; ++i, out += 4) {
        out[0] = out[1] = out[2] = in[i];
        out[3] = 0;
    }
    return write_window_row(row);
}

int convert_row_color32(int32_t row, int32_t pan_x, int32_t pan_y) {
    const uint8_t* source = window_source(row, pan_x, pan_y, 3);
    const uint32_t count = view_state.visible_width;
    const uint32_t done = shuffle_row<WIDEN_32>(source, image_store.line_buffer, count);
    const uint8_t* in = source + done * 3;
    uint8_t* out = image_store.line_buffer + done * 4;
    for (uint32_t i = done; i < count; ++i, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0;
    }
    return write_window_row(row);
}

int convert_row_swapped32(int32_t row, int32_t pan_x, int32_t pan_y) {
    const uint8_t* source = window_source(row, pan_x, pan_y, 3);
    const uint32_t count = view_state.visible_width;
    const uint32_t done = shuffle_row<SWAP_WIDEN_32>(source, image_store.line_buffer, count);
    const uint8_t* in = source + done * 3;
    uint8_t* out = image_store.line_buffer + done * 4;
    for (uint32_t i = done; i < count; ++i, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 0;
    }
    return write_window_row(row);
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
