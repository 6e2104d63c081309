// What the fit-to-screen shrink and enlarge share: the FitState record, its
// five work buffers, the loading of a picture row as three components, the
// geometry of the centred result and the output stage that turns a finished
// row into the mode's pixels and writes it.
//
// The output stage takes three components whatever the picture: the enlarge
// widens grey levels as it loads a row, the shrink once its row is finished,
// and the output stage narrows them again. How a row is loaded and how it is
// put into the mode's form are picked once per view, when the buffers are
// opened.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "picture/pixel_form.h"
#include "picture/pixel_rows.h"
#include "picture/viewport.h"
#include "platform/pc.h"
#include "scale/fit.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"
#include "vesa/messages.h"
#include "vesa/options.h"
#include "vesa/palette.h"

FitState fit_state;

namespace {

using SourceLoader = const uint8_t* (*)(const uint8_t* position);
// Puts `count` pixels of `out_row` into the mode's form; returns the row to write.
using FitRowForm = uint8_t* (*)(uint8_t* out_row, uint8_t* screen_row, int32_t count);

const uint8_t* load_colour_row(const uint8_t* position) {
    const size_t bytes = static_cast<size_t>(fit_state.src_width) * 3;
    std::memcpy(fit_state.source_row, position, bytes);
    return position + bytes;
}

const uint8_t* load_grey_row(const uint8_t* position) {
    uint8_t* out = fit_state.source_row;
    for (int32_t i = 0; i < fit_state.src_width; ++i, out += 3) {
        out[0] = out[1] = out[2] = position[i];
    }
    return position + fit_state.src_width;
}

uint8_t* form_8(uint8_t* in, uint8_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i, in += 3) {
        out[i] = in[0];  // a grey level under the grey palette
    }
    return out;
}

uint8_t* form_16(uint8_t* in, uint8_t* out, int32_t count) {
    pack_colour_pixels_16(in, out, static_cast<uint32_t>(count));
    return out;
}

uint8_t* form_24(uint8_t* in, uint8_t*, int32_t) {
    return in;  // already blue, green, red: written as it is
}

uint8_t* form_swapped24(uint8_t* in, uint8_t* out, int32_t count) {
    swap_pixels_24(in, out, static_cast<uint32_t>(count));
    return out;
}

uint8_t* form_32(uint8_t* in, uint8_t* out, int32_t count) {
    widen_pixels_32(in, out, static_cast<uint32_t>(count));
    return out;
}

uint8_t* form_swapped32(uint8_t* in, uint8_t* out, int32_t count) {
    swap_widen_pixels_32(in, out, static_cast<uint32_t>(count));
    return out;
}

SourceLoader source_loader = load_colour_row;
FitRowForm fit_row_form = form_24;

}  // namespace

void reset_fit_records() {
    fit_state = FitState{};
    source_loader = load_colour_row;
    fit_row_form = form_24;
}

namespace {

void choose_fit_forms() {
    // clang-format off
    static constexpr FitRowForm forms[] = {
        form_8,  form_8,                         // indexed, grey
        form_16, form_16,
        form_24, form_24, form_swapped24,
        form_32, form_32, form_swapped32,
    };
    // clang-format on
    static_assert(std::size(forms) == PIXEL_FORM_COUNT);
    source_loader = is_grey_form(pixel_form) ? load_grey_row : load_colour_row;
    fit_row_form = forms[pixel_form];
}

uint8_t* take(uint64_t bytes, const char* site) { return static_cast<uint8_t*>(pc::heap_alloc(bytes, site)); }

void release(uint8_t*& block) {
    if (block != nullptr) {
        pc::heap_free(block);
        block = nullptr;
    }
}

}  // namespace

// The five buffers in a fixed order; only the last carries the site name, so
// an injected fault finds four buffers to give back.
int open_fit_buffers(int32_t pixel_count, const char* site) {
    const uint64_t n = static_cast<uint64_t>(pixel_count);
    fit_state.source_row = take(3 * n, nullptr);
    fit_state.scaled_row = fit_state.source_row ? take(3 * n, nullptr) : nullptr;
    fit_state.column_sums = fit_state.scaled_row ? static_cast<uint32_t*>(pc::heap_alloc(12 * n, nullptr)) : nullptr;
    fit_state.out_row = fit_state.column_sums ? take(3 * n, nullptr) : nullptr;
    fit_state.screen_row = fit_state.out_row ? take(display_mode.bytes_per_pixel * n, site) : nullptr;
    if (fit_state.screen_row == nullptr) {
        close_fit_buffers();
        hold_memory_failure(site);
        return -1;
    }
    fit_state.rows_written = 0;
    choose_fit_forms();
    return 0;
}

// The buffers span the wider of a picture row and a fitted row: the shrink
// reads whole picture rows, the enlarge writes whole fitted rows.
int open_fit_view(int clear_first, int32_t (*ratio_search)(uint32_t width, uint32_t height), int (*open_own)(),
                  const char* site) {
    fit_state.src_width = static_cast<int32_t>(view_state.picture_width);
    fit_state.src_height = static_cast<int32_t>(view_state.picture_height);
    const int32_t n = ratio_search(view_state.picture_width, view_state.picture_height);
    if (n == 0 || n == 1024) {
        return -1;  // no usable ratio, or nothing to fit
    }
    set_fit_geometry(n);
    const int32_t pixel_count = std::max(fit_state.src_width, fit_state.fit_width);
    if (open_fit_buffers(pixel_count, site) != 0) {
        return -1;
    }
    if (open_own != nullptr && open_own() != 0) {
        close_fit_buffers();
        hold_memory_failure(site);
        return -1;
    }
    if (clear_first) {
        clear_screen();
    }
    if (options.grayscale && display_mode.bytes_per_pixel == 1) {
        load_palette();
    }
    std::memset(fit_state.column_sums, 0, static_cast<size_t>(pixel_count) * 12);
    fit_state.row_phase = 0;
    return 0;
}

void close_fit_buffers() {
    release(fit_state.source_row);
    release(fit_state.scaled_row);
    if (fit_state.column_sums != nullptr) {
        pc::heap_free(fit_state.column_sums);
        fit_state.column_sums = nullptr;
    }
    release(fit_state.out_row);
    release(fit_state.screen_row);
}

const uint8_t* load_source_row(const uint8_t* position) { return source_loader(position); }

void write_fit_row() {
    uint8_t* row = fit_row_form(fit_state.out_row, fit_state.screen_row, fit_state.fit_width);
    write_run(static_cast<uint32_t>(fit_state.fit_left),
              static_cast<uint32_t>(fit_state.fit_top + fit_state.rows_written),
              static_cast<uint32_t>(fit_state.fit_width), row);
    fit_state.rows_written += 1;
}

void set_fit_geometry(int32_t ratio) {
    fit_state.ratio = ratio;
    fit_state.fit_width = fit_state.src_width * ratio / 1024;
    fit_state.fit_height = fit_state.src_height * ratio / 1024;
    fit_state.fit_left = (static_cast<int32_t>(display_mode.width) - fit_state.fit_width) / 2;
    fit_state.fit_top = (static_cast<int32_t>(display_mode.height) - fit_state.fit_height) / 2;
}

namespace {

using FitKeyAction = ViewResult (*)(int key, int32_t argument);

ViewResult to_magnified(int key, int32_t factor) { return {NextView::magnified, key, factor}; }

ViewResult leave_viewing(int key, int32_t) { return {NextView::leave, key}; }

// The keys that leave a fit view for somewhere other than the normal view.
// clang-format off
constexpr KeyBinding<FitKeyAction> FIT_KEYS[] = {
    {'2', to_magnified, 2}, {'3', to_magnified, 3}, {'4', to_magnified, 4},   // magnified view
    {'5', to_magnified, 5}, {'6', to_magnified, 6}, {'7', to_magnified, 7},
    {'8', to_magnified, 8},
    {'Q', leave_viewing, 0}, {'q', leave_viewing, 0},                          // end the viewing
};
// clang-format on

}  // namespace

ViewResult read_leaving_key() {
    const int key = pc::key_read();
    if (key == pc::KEY_EXTENDED) {
        pc::key_read();
    }
    const KeyBinding<FitKeyAction>* binding = find_key(FIT_KEYS, key);
    return binding != nullptr ? binding->action(key, binding->argument) : ViewResult{NextView::normal, key};
}

ViewResult left_as_if_space() { return {NextView::normal, pc::KEY_SPACE}; }
