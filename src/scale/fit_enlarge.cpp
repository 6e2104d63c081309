// Fit to screen, enlarging: a picture smaller than the screen both ways,
// enlarged by the largest n/1024 at which it still fits, centred; every
// output pixel is the area-weighted mix of the one or two picture pixels it
// overlaps, across and down.
//
// Each source pixel (row) spans fit_width (fit_height) units and each output
// pixel (row) src_width (src_height); the carry is the part of the source
// pixel used last that falls into the next output pixel. Only one picture row
// is held at a time; it is enlarged across again for every output row.
#include "platform/pc.h"
#include "scale/fit.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"

int32_t enlarge_ratio(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) {
        return 1024;  // an empty picture has nothing to enlarge; the search would not end
    }
    const uint32_t screen_width = display_mode.width;
    const uint32_t screen_height = display_mode.height;
    uint32_t n = 1024;
    for (uint32_t m = 1025;; ++m) {
        if (width * m / 1024 > screen_width || height * m / 1024 > screen_height) {
            break;
        }
        n = m;
    }
    return static_cast<int32_t>(n);
}

void enlarge_horizontal() {
    const int32_t src_width = fit_state.src_width;
    const int32_t fit_width = fit_state.fit_width;
    const uint8_t* pixel = fit_state.source_row;
    uint8_t* out = fit_state.scaled_row;
    int32_t carry = 0;
    int32_t c0 = 0, c1 = 0, c2 = 0;
    for (int32_t i = 0; i < fit_width; ++i, out += 3) {
        const int32_t part = src_width - carry;
        const int32_t next_carry = (fit_width - part) % fit_width;
        out[0] = static_cast<uint8_t>((pixel[0] * part + c0) / src_width);
        out[1] = static_cast<uint8_t>((pixel[1] * part + c1) / src_width);
        out[2] = static_cast<uint8_t>((pixel[2] * part + c2) / src_width);
        c0 = pixel[0] * next_carry;
        c1 = pixel[1] * next_carry;
        c2 = pixel[2] * next_carry;
        if (next_carry < src_width) {
            pixel += 3;  // this pixel does not fill the next output pixel alone
        }
        carry = next_carry;
    }
}

bool enlarge_vertical() {
    const int32_t src_height = fit_state.src_height;
    const int32_t fit_height = fit_state.fit_height;
    const size_t bytes = static_cast<size_t>(fit_state.fit_width) * 3;
    const int32_t part = src_height - fit_state.row_phase;
    const int32_t next_carry = (fit_height - part) % fit_height;
    const uint8_t* scaled = fit_state.scaled_row;
    uint32_t* sums = fit_state.column_sums;
    uint8_t* out = fit_state.out_row;
    for (size_t j = 0; j < bytes; ++j) {
        // part can be zero or negative; the sum with the carry never is.
        const int32_t numerator = scaled[j] * part + static_cast<int32_t>(sums[j]);
        out[j] = static_cast<uint8_t>(numerator / src_height);
        sums[j] = static_cast<uint32_t>(scaled[j] * next_carry);
    }
    fit_state.row_phase = next_carry;
    return next_carry < src_height;
}

ViewResult fit_enlarge(int clear_first, const uint8_t* pixels) {
    if (open_fit_view(clear_first, enlarge_ratio, nullptr, "Z-2") != 0) {
        return left_as_if_space();  // not even 1025/1024 fits, or no memory
    }
    const uint8_t* position = load_source_row(pixels);
    int32_t rows_loaded = 1;

    for (int32_t row = 0; row < fit_state.fit_height; ++row) {
        if (pc::key_waiting()) {
            break;  // the key is the result, read below
        }
        enlarge_horizontal();
        if (enlarge_vertical() && rows_loaded < fit_state.src_height) {
            position = load_source_row(position);
            ++rows_loaded;
        }
        write_fit_row();
    }
    close_fit_buffers();
    const ViewResult result = read_leaving_key();
    blank_screen();
    return result;
}
