// The viewer key loop: panning, the fit views, magnification, the turn.
//
// After decoding the user looks at the picture until a leaving key. The fit
// views and the magnified view run keys of their own and hand back a code;
// the loop goes from one view to the next as a small state machine (read a
// key, fit step, magnify, leave), so that however often the user goes back
// and forth between the views no call stack builds up. The pan position
// travels into and out of the magnified view centre for centre.
#include "view/key_loop.h"

#include "picture/image_store.h"
#include "picture/pixel_form.h"
#include "picture/rotation.h"
#include "picture/view_keys.h"
#include "picture/viewport.h"
#include "platform/pc.h"
#include "scale/fit.h"
#include "scale/magnify.h"
#include "scale/reduction.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"
#include "vesa/options.h"

namespace {

constexpr int KEY_TURN = '9';

struct Pan {
    int32_t x = 0;
    int32_t y = 0;
};

enum class Go { read_key, fit_step, magnify, leave };

struct Next {
    Go go = Go::read_key;
    int value = 0;  // the fit step's code, the factor, or the result
};

// A colour picture held as palette indexes cannot be averaged.
bool fit_views_offered() { return pixel_form != FORM_INDEXED_8; }

// Shrinks a picture larger than the screen, enlarges one smaller both ways;
// returns the code of the key that left the view, or NO_FIT_VIEW.
int show_fit_view(int clear_first) {
    const uint32_t width = view_state.picture_width;
    const uint32_t height = view_state.picture_height;
    if (width > display_mode.width || height > display_mode.height) {
        return fit_shrink(clear_first, image_store.pixels);
    }
    if (width != display_mode.width && height != display_mode.height) {
        return fit_enlarge(clear_first, image_store.pixels);
    }
    return NO_FIT_VIEW;
}

bool is_magnify_digit(int code) { return code >= '2' && code <= '8'; }

// The arrow keys move by PAN_STEP, only where the picture is larger than the
// screen, and never past the picture's edges.
void pan_normal(int scan_code, Pan& pan) {
    const uint32_t width = view_state.picture_width;
    const uint32_t height = view_state.picture_height;
    const uint32_t screen_width = display_mode.width;
    const uint32_t screen_height = display_mode.height;
    const ArrowMove move = arrow_move(scan_code);
    pan.x = step_pan(pan.x, move.across, PAN_STEP, width > screen_width, static_cast<int32_t>(width - screen_width));
    pan.y = step_pan(pan.y, move.down, PAN_STEP, height > screen_height, static_cast<int32_t>(height - screen_height));
}

void turn_picture(Pan& pan) {
    rotate_quarter_turn();  // the screen is redrawn also when the turn could not be made
    blank_screen();
    pan = Pan{};
    redraw_view(0, 0);
}

Next pan_and_redraw(int, Pan& pan) {
    pan_normal(pc::key_read(), pan);
    redraw_view(pan.x, pan.y);
    return {};
}

Next leave_with(int key, Pan&) { return {Go::leave, key}; }

Next turn(int, Pan& pan) {
    turn_picture(pan);
    return {};
}

Next ask_fit(int key, Pan&) { return {Go::fit_step, key}; }

Next ask_magnify(int key, Pan&) { return {Go::magnify, key - '0'}; }

// The normal view's keys; any other is ignored, with nothing redrawn.
struct NormalKey {
    int key;
    Next (*action)(int key, Pan& pan);
};

// clang-format off
constexpr NormalKey NORMAL_KEYS[] = {
    {pc::KEY_EXTENDED, pan_and_redraw},                                                 // an arrow: pan
    {'R', ask_fit},            {'r', ask_fit},                                          // fit to screen
    {'2', ask_magnify},        {'3', ask_magnify},      {'4', ask_magnify},             // magnified view
    {'5', ask_magnify},        {'6', ask_magnify},      {'7', ask_magnify},
    {'8', ask_magnify},
    {KEY_TURN, turn},                                                                   // quarter turn
    {pc::KEY_ENTER, leave_with}, {pc::KEY_LF, leave_with}, {pc::KEY_ESC, leave_with},   // end the viewing
    {pc::KEY_SPACE, leave_with}, {'Q', leave_with},        {'q', leave_with},
};
// clang-format on

Next on_key(int key, Pan& pan) {
    for (const NormalKey& binding : NORMAL_KEYS)
        if (binding.key == key) return binding.action(key, pan);
    return {};
}

Next fit_step(int code, Pan& pan) {
    if (!fit_views_offered()) {
        return {};  // the normal view stays as it is
    }
    const int shown = show_fit_view(1);
    if (shown != NO_FIT_VIEW) {
        code = shown;
    }
    if (code == 'q' || code == 'Q') {
        return {Go::leave, code};
    }
    if (is_magnify_digit(code)) {
        return {Go::magnify, code - '0'};
    }
    redraw_view(pan.x, pan.y);
    return {};
}

Next magnify_step(int32_t factor, Pan& pan) {
    int32_t mag_x = convert_pan_x(static_cast<uint32_t>(pan.x), 1, static_cast<uint32_t>(factor));
    int32_t mag_y = convert_pan_y(static_cast<uint32_t>(pan.y), 1, static_cast<uint32_t>(factor));
    for (;;) {
        const int result = magnify(factor, mag_x, mag_y);
        if (result == LEAVE_VIEWER) {
            return {Go::leave, LEAVE_VIEWER};
        }
        const auto left_factor = static_cast<uint32_t>(magnify_state.factor);
        const auto left_x = static_cast<uint32_t>(magnify_state.pan_x);
        const auto left_y = static_cast<uint32_t>(magnify_state.pan_y);
        if (result != 0 && result != FIT_REQUESTED) {
            const auto next_factor = static_cast<uint32_t>(result);
            mag_x = convert_pan_x(left_x, left_factor, next_factor);
            mag_y = convert_pan_y(left_y, left_factor, next_factor);
            factor = result;
            continue;
        }
        pan.x = convert_pan_x(left_x, left_factor, 1);
        pan.y = convert_pan_y(left_y, left_factor, 1);
        // The magnified view left a blank screen for R; where no fit view can
        // be offered the fit step would leave it blank, so the normal view
        // comes back instead.
        if (result == FIT_REQUESTED && fit_views_offered()) {
            return {Go::fit_step, FIT_REQUESTED};
        }
        redraw_view(pan.x, pan.y);
        return {};
    }
}

// Half the picture span that the screen shows at a factor.
uint32_t half_span(uint32_t picture, uint32_t screen, uint32_t factor) {
    if (picture * factor < screen) {
        return picture / 2;
    }
    return screen / factor / 2;
}

// Keeps the centre of the view from factor `from` to factor `to`, within the
// range the view at `to` can pan over.
int32_t convert_pan(uint32_t offset, uint32_t from, uint32_t to, uint32_t picture, uint32_t screen) {
    int32_t result = static_cast<int32_t>(offset + half_span(picture, screen, from) - half_span(picture, screen, to));
    if (result < 0 || picture * to <= screen) {
        result = 0;
    } else if ((picture - static_cast<uint32_t>(result)) * to < screen) {
        result = static_cast<int32_t>(picture - (screen + to - 1) / to);
    }
    return result;
}

}  // namespace

int32_t convert_pan_x(uint32_t offset, uint32_t from_factor, uint32_t to_factor) {
    return convert_pan(offset, from_factor, to_factor, view_state.picture_width, display_mode.width);
}

int32_t convert_pan_y(uint32_t offset, uint32_t from_factor, uint32_t to_factor) {
    return convert_pan(offset, from_factor, to_factor, view_state.picture_height, display_mode.height);
}

int view_key_loop() {
    if (options.skip_key_loop) {
        return 0;  // the picture stays as it was drawn while decoding
    }
    place_at_full_size(view_state.picture_width, view_state.picture_height);
    if (options.fit_at_start) {
        if (fit_views_offered()) {
            int code = show_fit_view(0);
            if (code == NO_FIT_VIEW) {
                code = pc::KEY_SPACE;
            }
            if (code != pc::KEY_SPACE) {
                return code;  // any key but Space in the first fit view ends the viewing
            }
        }
        redraw_view(0, 0);
    }
    if (reduction_ratio != 0) {
        redraw_view(0, 0);
    }
    Pan pan;
    Next next;
    for (;;) {
        switch (next.go) {
        case Go::read_key: next = on_key(pc::key_read(), pan); break;
        case Go::fit_step: next = fit_step(next.value, pan); break;
        case Go::magnify: next = magnify_step(next.value, pan); break;
        case Go::leave: return next.value;
        }
    }
}
