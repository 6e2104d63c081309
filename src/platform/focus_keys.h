// Which key presses the window counts. A key that is already down when the
// window gets the keyboard focus (held while the program started, or while
// another window had the focus) is no press, nor are the repeats the
// desktop makes of it, until it has been let go: only a key pressed while
// the window has the focus counts, with its repeats, so that a held arrow
// keeps panning. Keys are the desktop's own key numbers (X keycodes).
#pragma once

#include <bitset>
#include <cstddef>

namespace pc {

constexpr size_t DESKTOP_KEYS = 256;

// The desktop reports each key press just before SDL's key event for it,
// which its text (a printable character) follows: the press decides for
// both. A key event the desktop did not report counts.
struct FocusKeys {
    std::bitset<DESKTOP_KEYS> down_before;  // down at the last focus, not let go since
    bool press_counts = true;               // for the next key event
    bool text_counts = true;                // for the text of the last key event
};

// The keys down as the focus came, one bit a key (key k: bit k % 8 of byte
// k / 8, as the X server reports its keymap): they replace the earlier ones.
void keys_down_at_focus(FocusKeys& keys, const unsigned char (&keymap)[DESKTOP_KEYS / 8]);

// A press (or a repeat) of `key`; `press_counts` tells whether it counts.
void desktop_key_pressed(FocusKeys& keys, unsigned key);
void desktop_key_released(FocusKeys& keys, unsigned key);

// Whether SDL's key event, and then its text, count; each answer is taken
// once, so that an unreported event never inherits a refusal.
bool take_key_event(FocusKeys& keys);
bool take_text_event(FocusKeys& keys);

}  // namespace pc
