// What the normal, fit and magnified views share about their keys: the codes
// they hand each other, the pan step and the move of an arrow key.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// Handed back by the magnified view beside 0 (back to the normal view) and a
// new factor 2..8.
constexpr int FIT_REQUESTED = 'R';  // R or r: the fit view
constexpr int LEAVE_VIEWER = -1;    // Q or q: the viewing ends
// Where the fit views would hand back a key: the picture has the screen's
// width or height, so there is no fit view to show.
constexpr int NO_FIT_VIEW = -1;

// Picture pixels an arrow key moves the normal view; the magnified view
// moves PAN_STEP / factor.
constexpr int32_t PAN_STEP = 32;

// An arrow key's direction, -1, 0 or 1 across and down; 0, 0 for any other
// scan code.
struct ArrowMove {
    int32_t across = 0;
    int32_t down = 0;
};

constexpr ArrowMove arrow_move(int scan_code) {
    switch (scan_code) {
    case pc::SCAN_LEFT: return {-1, 0};
    case pc::SCAN_RIGHT: return {1, 0};
    case pc::SCAN_UP: return {0, -1};
    case pc::SCAN_DOWN: return {0, 1};
    default: return {};
    }
}

// A pan offset kept within 0..limit.
constexpr int32_t clamp_pan(int32_t pan, int32_t limit) { return pan < 0 ? 0 : pan > limit ? limit : pan; }

// One pan offset moved by `direction` steps: only where the view is larger
// than the screen that way, and never outside 0..limit.
constexpr int32_t step_pan(int32_t pan, int32_t direction, int32_t step, bool larger, int32_t limit) {
    if (direction == 0 || !larger) return pan;
    return clamp_pan(pan + direction * step, limit);
}
