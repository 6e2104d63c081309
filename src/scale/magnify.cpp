// Integer magnification 2..8: every picture pixel becomes a square of
// factor x factor screen pixels, with its own panning and key loop.
//
// The view is rebuilt on each entry; factor and pan stay readable afterwards
// so that the viewer key loop can carry the position back to the normal view.
// One converter per display form replicates the pixels of a picture row into
// the line buffer; it is picked once per entry.
#include "scale/magnify.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "picture/image_store.h"
#include "picture/pixel_form.h"
#include "picture/view_keys.h"
#include "picture/viewport.h"
#include "platform/pc.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"
#include "vesa/messages.h"
#include "vesa/options.h"
#include "vesa/palette.h"

MagnifyState magnify_state;

namespace {

// The screen span one direction shows: all of the magnified picture when it
// is smaller than the screen, else the largest multiple of the factor.
void place_span(int32_t magnified, uint32_t screen, int32_t factor, int32_t& start, int32_t& shown) {
    if (static_cast<uint32_t>(magnified) < screen) {
        shown = magnified;
        start = static_cast<int32_t>((screen - static_cast<uint32_t>(magnified)) / 2);
    } else {
        start = 0;
        shown = static_cast<int32_t>(screen - screen % static_cast<uint32_t>(factor));
    }
}

// The furthest pan that the arrow keys allow in one direction.
int32_t pan_limit(int32_t magnified, uint32_t screen, int32_t factor) {
    if (static_cast<uint32_t>(magnified) > screen) {
        return (magnified - static_cast<int32_t>(screen)) / factor;
    }
    return 0;
}

// First stored byte of view row i.
const uint8_t* magnified_source(int32_t i, int32_t pan_x, int32_t pan_y, uint32_t pixel_size) {
    const uint64_t row = static_cast<uint64_t>(pan_y + i / magnify_state.factor);
    const uint64_t pixel = row * view_state.picture_width + static_cast<uint32_t>(pan_x);
    return image_store.pixels + pixel * pixel_size;
}

int write_magnified_row(int32_t i) {  // view row i from the line built for its picture row
    return write_run(static_cast<uint32_t>(magnify_state.shown_left),
                     static_cast<uint32_t>(magnify_state.shown_top + i),
                     static_cast<uint32_t>(magnify_state.shown_width), magnify_state.mag_line);
}

// Writes `factor` copies of the `B`-byte pixel `pixel` (its bytes from the
// lowest) from `out`; returns the end. Three-byte pixels are written as
// 4-byte words whose spare byte the next copy overwrites; the line has room
// for the last one's.
template <size_t B>
uint8_t* replicate(uint8_t* out, uint32_t pixel, int32_t factor) {
    if constexpr (std::endian::native == std::endian::big) pixel = __builtin_bswap32(pixel);
    for (int32_t k = 0; k < factor; ++k, out += B) {
        std::memcpy(out, &pixel, B == 3 ? 4 : B);
    }
    return out;
}

int magnify_8(int32_t i, int32_t pan_x, int32_t pan_y) {
    const int32_t factor = magnify_state.factor;
    const int32_t count = magnify_state.shown_width / factor;
    const uint8_t* in = magnified_source(i, pan_x, pan_y, 1);
    uint8_t* out = magnify_state.mag_line;
    for (int32_t p = 0; p < count; ++p, out += factor) {
        std::memset(out, in[p], static_cast<size_t>(factor));
    }
    return 0;
}

// The forms of one stored pixel on the screen, from the stored pixel at
// `in` (one grey byte, or blue, green, red): the screen bytes, lowest first,
// held in a register so that the copies need not read them back.
uint32_t form_grey16(const uint8_t* in) { return pack_pixel(in[0], in[0], in[0]); }
uint32_t form_colour16(const uint8_t* in) { return pack_pixel(in[2], in[1], in[0]); }
uint32_t form_grey24(const uint8_t* in) { return in[0] * 0x010101u; }
uint32_t form_colour24(const uint8_t* in) { return in[0] | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16; }
uint32_t form_swapped24(const uint8_t* in) { return in[2] | uint32_t{in[1]} << 8 | uint32_t{in[0]} << 16; }

// A converter for one pixel form: S stored bytes a pixel, B screen bytes a
// pixel (the fourth byte of a 4-byte pixel 0), each picture pixel written
// `factor` times into the line.
template <uint32_t S, size_t B, uint32_t (*FORM)(const uint8_t*)>
int magnify_row(int32_t i, int32_t pan_x, int32_t pan_y) {
    const int32_t factor = magnify_state.factor;
    const int32_t count = magnify_state.shown_width / factor;
    const uint8_t* in = magnified_source(i, pan_x, pan_y, S);
    uint8_t* out = magnify_state.mag_line;
    for (int32_t p = 0; p < count; ++p, in += S) {
        out = replicate<B>(out, FORM(in), factor);
    }
    return 0;
}

void free_mag_line() {
    if (magnify_state.mag_line != nullptr) {
        pc::heap_free(magnify_state.mag_line);
        magnify_state.mag_line = nullptr;
    }
}

// Where the view was left for, at the factor and pan it was left at.
ViewResult left_for(NextView next, int key, int32_t factor) {
    return {next, key, factor, magnify_state.pan_x, magnify_state.pan_y};
}

// Leaving with a blank screen.
ViewResult leave_cleared(NextView next, int key) {
    free_mag_line();
    blank_screen();
    return left_for(next, key, magnify_state.factor);
}

// An arrow key moves the pan by pan_step within the arrow keys' limits;
// nothing moves in a direction where the magnified picture fits the screen.
void pan_magnified(int scan_code) {
    MagnifyState& m = magnify_state;
    const uint32_t screen_width = display_mode.width;
    const uint32_t screen_height = display_mode.height;
    const bool wide = static_cast<uint32_t>(m.mag_width) > screen_width;
    const bool tall = static_cast<uint32_t>(m.mag_height) > screen_height;
    const ArrowMove move = arrow_move(scan_code);
    m.pan_x = step_pan(m.pan_x, move.across, m.pan_step, wide, pan_limit(m.mag_width, screen_width, m.factor));
    m.pan_y = step_pan(m.pan_y, move.down, m.pan_step, tall, pan_limit(m.mag_height, screen_height, m.factor));
}

// What a key does in the magnified view: nothing (the next key is read
// without a redraw), draw the view again, or leave with the result the key
// loop is handed.
enum class Then { wait, redraw, leave };

struct Reply {
    Then then = Then::wait;
    ViewResult result;
};

Reply back_to_normal(int key, int32_t) { return {Then::leave, leave_cleared(NextView::normal, key)}; }

// The same factor draws again, without a clear; another one leaves the
// clear to the next call.
Reply change_factor(int key, int32_t factor) {
    if (factor == magnify_state.factor) return {Then::redraw, {}};
    free_mag_line();
    return {Then::leave, left_for(NextView::magnified, key, factor)};
}

Reply ask_fit(int key, int32_t) { return {Then::leave, leave_cleared(NextView::fit, key)}; }

Reply leave_viewer(int key, int32_t) { return {Then::leave, leave_cleared(NextView::leave, key)}; }

// Drawn again also for a scan code that moved nothing.
Reply pan_and_redraw(int, int32_t) {
    pan_magnified(pc::key_read());
    return {Then::redraw, {}};
}

using MagnifiedKeyAction = Reply (*)(int key, int32_t argument);

// The magnified view's keys; any other is ignored.
// clang-format off
constexpr KeyBinding<MagnifiedKeyAction> MAGNIFIED_KEYS[] = {
    {pc::KEY_EXTENDED, pan_and_redraw, 0},                                                    // an arrow: pan
    {'2', change_factor, 2},          {'3', change_factor, 3},        {'4', change_factor, 4}, // the factor
    {'5', change_factor, 5},          {'6', change_factor, 6},        {'7', change_factor, 7},
    {'8', change_factor, 8},
    {'1', back_to_normal, 0},         {pc::KEY_ENTER, back_to_normal, 0},                      // normal view
    {pc::KEY_LF, back_to_normal, 0},  {pc::KEY_ESC, back_to_normal, 0},
    {pc::KEY_SPACE, back_to_normal, 0},
    {'R', ask_fit, 0},                {'r', ask_fit, 0},                                       // fit to screen
    {'Q', leave_viewer, 0},           {'q', leave_viewer, 0},                                  // end the viewing
};
// clang-format on

Reply on_magnified_key(int key) {
    const KeyBinding<MagnifiedKeyAction>* binding = find_key(MAGNIFIED_KEYS, key);
    return binding != nullptr ? binding->action(key, binding->argument) : Reply{};
}

}  // namespace

int open_magnify(int32_t factor) {
    MagnifyState& m = magnify_state;
    m.factor = factor;
    m.mag_width = static_cast<int32_t>(view_state.picture_width) * factor;
    m.mag_height = static_cast<int32_t>(view_state.picture_height) * factor;
    place_span(m.mag_width, display_mode.width, factor, m.shown_left, m.shown_width);
    place_span(m.mag_height, display_mode.height, factor, m.shown_top, m.shown_height);
    // One spare word for the last 4-byte write of a three-byte pixel.
    const uint64_t bytes = static_cast<uint64_t>(m.shown_width) * display_mode.bytes_per_pixel + 4;
    m.mag_line = static_cast<uint8_t*>(allocate_or_hold(bytes, "ZI-1"));
    if (m.mag_line == nullptr) return -1;
    m.pan_step = PAN_STEP / factor;
    return 0;
}

// One converter per pixel form; 8-bit modes replicate the stored byte
// whatever it is.
void choose_mag_converter() {
    using Converter = int (*)(int32_t, int32_t, int32_t);
    static constexpr Converter converters[] = {
        magnify_8,
        magnify_8,
        magnify_row<1, 2, form_grey16>,
        magnify_row<3, 2, form_colour16>,
        magnify_row<1, 3, form_grey24>,
        magnify_row<3, 3, form_colour24>,
        magnify_row<3, 3, form_swapped24>,
        magnify_row<1, 4, form_grey24>,
        magnify_row<3, 4, form_colour24>,
        magnify_row<3, 4, form_swapped24>,
    };
    static_assert(std::size(converters) == PIXEL_FORM_COUNT);
    magnify_state.mag_converter = converters[pixel_form];
}

// One group of `factor` screen rows per picture row, all from one line; a
// waiting key stops the drawing before the next group and is left for the
// key loop.
void draw_magnified(int32_t pan_x, int32_t pan_y) {
    const MagnifyState& m = magnify_state;
    for (int32_t i = 0; i < m.shown_height; i += m.factor) {
        if (pc::key_waiting()) {
            return;
        }
        m.mag_converter(i, pan_x, pan_y);
        for (int32_t k = 0; k < m.factor; ++k) {
            write_magnified_row(i + k);
        }
    }
}

ViewResult magnify(int32_t factor, int32_t pan_x, int32_t pan_y) {
    if (open_magnify(factor) != 0) {
        // Back to the normal view, nothing cleared, from the pan the view
        // was last left at.
        return left_for(NextView::normal, 0, factor);
    }
    choose_mag_converter();
    blank_screen();
    // A pan outside what the arrow keys could reach would read outside the
    // picture; bring it back within those limits.
    MagnifyState& m = magnify_state;
    m.pan_x = clamp_pan(pan_x, pan_limit(m.mag_width, display_mode.width, factor));
    m.pan_y = clamp_pan(pan_y, pan_limit(m.mag_height, display_mode.height, factor));

    for (;;) {
        draw_magnified(m.pan_x, m.pan_y);
        Reply reply;
        while (reply.then == Then::wait) reply = on_magnified_key(pc::key_read());
        if (reply.then == Then::leave) return reply.result;
    }
}
