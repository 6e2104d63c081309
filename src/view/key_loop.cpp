// The viewer key loop: panning, the fit views, magnification, the turn.
//
// After decoding the user looks at the picture until a leaving key. The fit
// views and the magnified view run keys of their own and hand back a result
// that names the view to go to; the loop goes from one view to the next as a
// small state machine (normal view, fit view, magnified view, leave), so that however often the user goes back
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

// A colour picture held as palette indexes cannot be averaged.
bool fit_views_offered() { return pixel_form != FORM_INDEXED_8; }

// Shrinks a picture larger than the screen, enlarges one smaller both ways;
// a picture with the screen's width or height has no fit view, as if left
// by Space.
ViewResult show_fit_view(int clear_first) {
    const uint32_t width = view_state.picture_width;
    const uint32_t height = view_state.picture_height;
    if (width > display_mode.width || height > display_mode.height) {
        return fit_shrink(clear_first, image_store.pixels);
    }
    if (width != display_mode.width && height != display_mode.height) {
        return fit_enlarge(clear_first, image_store.pixels);
    }
    return {NextView::normal, pc::KEY_SPACE};
}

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

// The normal view's actions: each hands back where the viewing goes next,
// the normal view itself to read the next key.
ViewResult pan_and_redraw(int, int32_t, Pan& pan) {
    pan_normal(pc::key_read(), pan);
    redraw_view(pan.x, pan.y);
    return {};
}

ViewResult leave_with(int key, int32_t, Pan&) { return {NextView::leave, key}; }

ViewResult turn(int, int32_t, Pan& pan) {
    turn_picture(pan);
    return {};
}

ViewResult ask_fit(int key, int32_t, Pan&) { return {NextView::fit, key}; }

ViewResult ask_magnify(int key, int32_t factor, Pan&) { return {NextView::magnified, key, factor}; }

using NormalKeyAction = ViewResult (*)(int key, int32_t argument, Pan& pan);

// The normal view's keys; any other is ignored, with nothing redrawn.
// clang-format off
constexpr KeyBinding<NormalKeyAction> NORMAL_KEYS[] = {
    {pc::KEY_EXTENDED, pan_and_redraw, 0},                                                  // an arrow: pan
    {'R', ask_fit, 0},              {'r', ask_fit, 0},                                      // fit to screen
    {'2', ask_magnify, 2},          {'3', ask_magnify, 3},      {'4', ask_magnify, 4},      // magnified view
    {'5', ask_magnify, 5},          {'6', ask_magnify, 6},      {'7', ask_magnify, 7},
    {'8', ask_magnify, 8},
    {KEY_TURN, turn, 0},                                                                    // quarter turn
    {pc::KEY_ENTER, leave_with, 0}, {pc::KEY_LF, leave_with, 0}, {pc::KEY_ESC, leave_with, 0},  // end the viewing
    {pc::KEY_SPACE, leave_with, 0}, {'Q', leave_with, 0},       {'q', leave_with, 0},
};
// clang-format on

ViewResult on_key(int key, Pan& pan) {
    const KeyBinding<NormalKeyAction>* binding = find_key(NORMAL_KEYS, key);
    return binding != nullptr ? binding->action(key, binding->argument, pan) : ViewResult{};
}

// The fit view, from which a digit goes on to the magnified view and Q ends
// the viewing; any other key comes back to the normal view as it was.
ViewResult fit_step(Pan& pan) {
    if (!fit_views_offered()) {
        return {};  // the normal view stays as it is
    }
    const ViewResult shown = show_fit_view(1);
    if (shown.next == NextView::leave || shown.next == NextView::magnified) {
        return shown;
    }
    redraw_view(pan.x, pan.y);
    return {};
}

// The magnified view from the normal view's pan, centre for centre, and on
// from factor to factor until it is left for another view.
ViewResult magnify_step(int32_t factor, Pan& pan) {
    int32_t mag_x = convert_pan_x(static_cast<uint32_t>(pan.x), 1, static_cast<uint32_t>(factor));
    int32_t mag_y = convert_pan_y(static_cast<uint32_t>(pan.y), 1, static_cast<uint32_t>(factor));
    for (;;) {
        const ViewResult result = magnify(factor, mag_x, mag_y);
        if (result.next == NextView::leave) {
            return result;
        }
        const auto left_factor = static_cast<uint32_t>(factor);
        const auto left_x = static_cast<uint32_t>(result.pan_x);
        const auto left_y = static_cast<uint32_t>(result.pan_y);
        if (result.next == NextView::magnified) {
            const auto next_factor = static_cast<uint32_t>(result.factor);
            mag_x = convert_pan_x(left_x, left_factor, next_factor);
            mag_y = convert_pan_y(left_y, left_factor, next_factor);
            factor = result.factor;
            continue;
        }
        pan.x = convert_pan_x(left_x, left_factor, 1);
        pan.y = convert_pan_y(left_y, left_factor, 1);
        // The magnified view left a blank screen for R; where no fit view can
        // be offered the fit step would leave it blank, so the normal view
        // comes back instead.
        if (result.next == NextView::fit && fit_views_offered()) {
            return result;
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
            const ViewResult first = show_fit_view(0);
            if (first.key != pc::KEY_SPACE) {
                return first.key;  // any key but Space in the first fit view ends the viewing
            }
        }
        redraw_view(0, 0);
    }
    if (reduction_ratio != 0) {
        redraw_view(0, 0);
    }
    Pan pan;
    ViewResult next;
    for (;;) {
        switch (next.next) {
        case NextView::normal: next = on_key(pc::key_read(), pan); break;
        case NextView::fit: next = fit_step(pan); break;
        case NextView::magnified: next = magnify_step(next.factor, pan); break;
        case NextView::leave: return next.key;
        }
    }
}
