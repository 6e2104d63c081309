// Fit to screen, shrinking: the whole picture reduced by n/1024 to fit the
// screen, centred, every output pixel the area-weighted mean of the picture
// pixels it covers.
//
// Both passes spread weights the same way: each source pixel (or row) brings
// fit_width (fit_height) units and each output pixel (row) collects
// src_width (src_height); a source unit that straddles the end of an output
// unit is split between the two. Divisions happen only when an output pixel
// or row is complete.
#include "platform/pc.h"
#include "scale/fit.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"
#include "vesa/options.h"
#include "vesa/palette.h"
#include "view/viewport.h"

#include <cstring>

int32_t shrink_ratio(uint32_t width, uint32_t height) {
    const uint32_t screen_width = display_mode.width;
    const uint32_t screen_height = display_mode.height;
    uint32_t n = 1024;
    while (n > 0 && (width * n / 1024 > screen_width || height * n / 1024 > screen_height)) {
        --n;
    }
    return static_cast<int32_t>(n);
}

void shrink_horizontal() {
    const int32_t src_width = fit_state.src_width;
    const int32_t fit_width = fit_state.fit_width;
    const uint8_t* in = fit_state.source_row;
    uint8_t* out = fit_state.scaled_row;
    int32_t collected = 0;
    int32_t s0 = 0, s1 = 0, s2 = 0;
    for (int32_t i = 0; i < src_width; ++i, in += 3) {
        if (collected + fit_width < src_width) {
            s0 += in[0] * fit_width;
            s1 += in[1] * fit_width;
            s2 += in[2] * fit_width;
            collected += fit_width;
        } else {
            const int32_t part = src_width - collected;
            out[0] = static_cast<uint8_t>((s0 + in[0] * part) / src_width);
            out[1] = static_cast<uint8_t>((s1 + in[1] * part) / src_width);
            out[2] = static_cast<uint8_t>((s2 + in[2] * part) / src_width);
            out += 3;
            collected = fit_width - part;
            s0 = in[0] * collected;
            s1 = in[1] * collected;
            s2 = in[2] * collected;
        }
    }
}

bool shrink_vertical() {
    const int32_t src_height = fit_state.src_height;
    const int32_t fit_height = fit_state.fit_height;
    const size_t bytes = static_cast<size_t>(fit_state.fit_width) * 3;
    // The three rows are separate buffers; saying so lets the compiler run
    // the column loops several bytes at a time.
    const uint8_t* __restrict scaled = fit_state.scaled_row;
    uint32_t* __restrict sums = fit_state.column_sums;
    if (fit_state.row_phase + fit_height < src_height) {
        const uint32_t weight = static_cast<uint32_t>(fit_height);
        for (size_t j = 0; j < bytes; ++j) {
            sums[j] += scaled[j] * weight;
        }
        fit_state.row_phase += fit_height;
        return false;
    }
    const uint32_t part = static_cast<uint32_t>(src_height - fit_state.row_phase);
    fit_state.row_phase = fit_height - static_cast<int32_t>(part);
    const uint32_t carry = static_cast<uint32_t>(fit_state.row_phase);
    const uint32_t divisor = static_cast<uint32_t>(src_height);
    uint8_t* __restrict out = fit_state.out_row;
    for (size_t j = 0; j < bytes; ++j) {
        sums[j] += scaled[j] * part;
        out[j] = static_cast<uint8_t>(sums[j] / divisor);
        sums[j] = scaled[j] * carry;
    }
    return true;
}

int fit_shrink(int clear_first, const uint8_t* pixels) {
    fit_state.src_width = static_cast<int32_t>(view_state.picture_width);
    fit_state.src_height = static_cast<int32_t>(view_state.picture_height);
    const int32_t n = shrink_ratio(view_state.picture_width, view_state.picture_height);
    if (n == 0 || n == 1024) {
        return 32;  // no usable ratio, or nothing to shrink: as if Space
    }
    set_fit_geometry(n);
    if (open_fit_buffers(fit_state.src_width, "Insufficient memory (case Z-1)\n", "Z-1") != 0) {
        return 32;
    }
    if (clear_first) {
        clear_screen();
    }
    if (options.grayscale && display_mode.bytes_per_pixel == 1) {
        load_palette();
    }
    std::memset(fit_state.column_sums, 0, static_cast<size_t>(fit_state.src_width) * 12);
    fit_state.row_phase = 0;

    const uint8_t* position = pixels;
    for (int32_t row = 0; row < fit_state.src_height; ++row) {
        if (pc::key_waiting()) {
            break;  // the key is the result, read below
        }
        position = load_source_row(position);
        shrink_horizontal();
        if (shrink_vertical()) {
            write_fit_row();
        }
    }
    close_fit_buffers();
    return read_leaving_key();
}
