// What the normal, fit and magnified views share about their keys: the
// result a view hands back, the one kind of key table they bind their keys
// in, the pan step and the move of an arrow key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

// The view the viewing goes to when a view hands back control.
enum class NextView : uint8_t {
    normal,     // the normal view, redrawn by whoever leaves for it
    fit,        // the fit to screen
    magnified,  // the magnified view at `factor`
    leave,      // the viewing ends
};

// What a view hands back: where the viewing goes next, the key that sent it
// there (an extended key gives 0), for `magnified` the factor to show, and
// the pan the magnified view was left at, in picture pixels at its top-left
// corner at the factor it was shown at.
struct ViewResult {
    NextView next = NextView::normal;
    int key = 0;
    int32_t factor = 1;
    int32_t pan_x = 0;
    int32_t pan_y = 0;
};

// One key of a view's table: the key, what it does, and the argument it does
// it with (a factor, the key's own code).
template <typename Action>
struct KeyBinding {
    int key;
    Action action;
    int32_t argument;
};

// The binding of `key` in a view's table, or nullptr for a key the view ignores.
template <typename Action, size_t N>
constexpr const KeyBinding<Action>* find_key(const KeyBinding<Action> (&table)[N], int key) {
    for (const KeyBinding<Action>& binding : table)
        if (binding.key == key) return &binding;
    return nullptr;
}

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
