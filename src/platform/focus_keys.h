// Which key presses the window counts. A key that is already down when the
// window gets the keyboard focus (held while the program started, or while
// another window had the focus) is no press, nor are the repeats the
// desktop makes of it, until it has been let go: only a key pressed while
// the window has the focus counts, with its repeats, so that a held arrow
// keeps panning.
//
// Two words on it: the desktop's own (X11's keys down at the focus and its
// key reports, by X keycode) and SDL's key events (by SDL scan code), whose
// repeat mark holds on every desktop: a repeat of a key with no fresh press
// since the focus is no press, whatever the desktop's report said.
#pragma once

#include <bitset>
#include <cstddef>

namespace pc {

constexpr size_t DESKTOP_KEYS = 256;  // X keycodes
constexpr size_t WINDOW_KEYS = 512;   // SDL scan codes

// How many more looks at the keys down a focus asks for (see
// keys_down_soon_after_focus): one a turn of the window's thread, which
// turns every 10 ms or sooner while they are due, so about a fifth of a
// second's worth.
constexpr int LOOKS_AFTER_FOCUS = 20;

// The desktop reports each key press just before SDL's key event for it,
// which its text (a printable character) follows: the press decides for
// both. A key event the desktop did not report counts unless SDL marks it a
// repeat of a key not freshly pressed.
struct FocusKeys {
    std::bitset<DESKTOP_KEYS> down_before;  // down at the last focus, not let go since
    std::bitset<DESKTOP_KEYS> pressed;      // pressed (and counted) since the last focus
    std::bitset<WINDOW_KEYS> fresh;         // SDL's keys freshly pressed since the window's focus
    int looks_due = 0;                      // looks at the keys down still to take
    bool press_counts = true;               // for the next key event
    bool text_counts = true;                // for the text of the last key event
};

// The keys down as the focus came, one bit a key (key k: bit k % 8 of byte
// k / 8, as the X server reports its keymap): they replace the earlier ones.
void keys_down_at_focus(FocusKeys& keys, const unsigned char (&keymap)[DESKTOP_KEYS / 8]);

// A look at the keys down soon after the focus: a desktop whose report at
// the focus missed a key held through it (XWayland's lists it only once it
// has taken the key over from the compositor, its own repeats following)
// shows it here. A key pressed since the focus is no held one.
void keys_down_soon_after_focus(FocusKeys& keys, const unsigned char (&keymap)[DESKTOP_KEYS / 8]);

// A press (or a repeat) of `key`; `press_counts` tells whether it counts.
void desktop_key_pressed(FocusKeys& keys, unsigned key);
void desktop_key_released(FocusKeys& keys, unsigned key);

// SDL's word that the window has the focus: no key is fresh.
void window_focus_gained(FocusKeys& keys);

// Whether SDL's key event of `scancode` (`repeat`: SDL's repeat mark), and
// then its text, count; each answer is taken once, so that an unreported
// event never inherits a refusal.
bool take_key_event(FocusKeys& keys, unsigned scancode, bool repeat);
bool take_text_event(FocusKeys& keys);

}  // namespace pc
