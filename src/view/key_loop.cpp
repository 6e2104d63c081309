// The viewer key loop: panning, the fit views, magnification, the turn.
//
// After decoding the user looks at the picture until a leaving key. The fit
// views and the magnified view run keys of their own and hand back a code;
// the loop goes from one view to the next as a small state machine (read a
// key, fit step, magnify, leave), so that however often the user goes back
// and forth between the views no call stack builds up. The pan position
// travels into and out of the magnified view centre for centre.
#include "view/key_loop.h"

#include "platform/pc.h"
#include "scale/fit.h"
#include "scale/magnify.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"
#include "vesa/options.h"
#include "view/image_store.h"
#include "view/rotation.h"
#include "view/viewport.h"

namespace {

constexpr int KEY_TURN = '9';
constexpr int FIT_REQUESTED = 82;  // 'R', also what the magnified view returns for it
constexpr int LEAVE_VIEWER = -1;
constexpr int NO_FIT_VIEW = -1;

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
bool fit_views_offered() { return !(display_mode.bytes_per_pixel == 1 && !options.grayscale); }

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
    switch (scan_code) {
    case pc::SCAN_UP:
        if (height > screen_height) {
            pan.y -= PAN_STEP;
            if (pan.y < 0) pan.y = 0;
        }
        break;
    case pc::SCAN_DOWN:
        if (height > screen_height) {
            pan.y += PAN_STEP;
            const int32_t limit = static_cast<int32_t>(height - screen_height);
            if (pan.y > limit) pan.y = limit;
        }
        break;
    case pc::SCAN_LEFT:
        if (width > screen_width) {
            pan.x -= PAN_STEP;
            if (pan.x < 0) pan.x = 0;
        }
        break;
    case pc::SCAN_RIGHT:
        if (width > screen_width) {
            pan.x += PAN_STEP;
            const int32_t limit = static_cast<int32_t>(width - screen_width);
            if (pan.x > limit) pan.x = limit;
        }
        break;
    default: break;
    }
}

void turn_picture(Pan& pan) {
    rotate_quarter_turn();  // the screen is redrawn also when the turn could not be made
    blank_screen();
    pan = Pan{};
    redraw_view(0, 0);
}

Next on_key(int key, Pan& pan) {
    switch (key) {
    case pc::KEY_EXTENDED:
        pan_normal(pc::key_read(), pan);
        redraw_view(pan.x, pan.y);
        return {};
    case pc::KEY_LF:
    case pc::KEY_ENTER:
    case pc::KEY_ESC:
    case pc::KEY_SPACE:
    case 'Q':
    case 'q': return {Go::leave, key};
    case KEY_TURN: turn_picture(pan); return {};
    case 'R':
    case 'r': return {Go::fit_step, key};
    default:
        if (is_magnify_digit(key)) {
            return {Go::magnify, key - '0'};
        }
        return {};  // ignored, nothing redrawn
    }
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
    set_view(view_state.picture_width, view_state.picture_height);
    view_state.row_writer = write_run;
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
    if (options.reduce_ratio != 0) {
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
