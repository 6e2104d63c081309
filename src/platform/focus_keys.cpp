// Which key presses the window counts: not those of a key already down when
// the focus came.

#include "platform/focus_keys.h"

namespace pc {
namespace {

// Keycode 38, for example, is bit 6 of byte 4.
bool listed(const unsigned char (&keymap)[DESKTOP_KEYS / 8], size_t key) { return (keymap[key / 8] >> (key % 8)) & 1; }

}  // namespace

void keys_down_at_focus(FocusKeys& keys, const unsigned char (&keymap)[DESKTOP_KEYS / 8])
{
    for (size_t key = 0; key < DESKTOP_KEYS; ++key) keys.down_before[key] = listed(keymap, key);
    keys.pressed.reset();
    keys.looks_due = LOOKS_AFTER_FOCUS;
}

void keys_down_soon_after_focus(FocusKeys& keys, const unsigned char (&keymap)[DESKTOP_KEYS / 8])
{
    // Marks are only added here: a held key missing from this keymap stays marked until its
    // release is reported. Without the pressed test, a key pressed between two looks would be
    // marked as held and its repeats refused.
    for (size_t key = 0; key < DESKTOP_KEYS; ++key)
        if (listed(keymap, key) && !keys.pressed[key]) keys.down_before[key] = true;
    if (keys.looks_due > 0) --keys.looks_due;
}

void desktop_key_pressed(FocusKeys& keys, unsigned key)
{
    // A keycode past the table has no mark and so counts; testing the range first keeps the index
    // in bounds.
    keys.press_counts = key >= DESKTOP_KEYS || !keys.down_before[key];
    if (key < DESKTOP_KEYS && keys.press_counts) keys.pressed[key] = true;
}

void desktop_key_released(FocusKeys& keys, unsigned key)
{
    if (key < DESKTOP_KEYS) keys.down_before[key] = false;
}

void window_focus_gained(FocusKeys& keys) { keys.fresh.reset(); }

bool take_key_event(FocusKeys& keys, unsigned scancode, bool repeat)
{
    bool counts = keys.press_counts;
    if (scancode < WINDOW_KEYS) {
        // A repeat needs both the desktop's consent and an earlier counted press, so a refused
        // first event leaves its later repeats refused too.
        if (repeat) counts = counts && keys.fresh[scancode];
        else if (counts) keys.fresh[scancode] = true;
    }
    keys.text_counts = counts;
    keys.press_counts = true;
    return counts;
}

bool take_text_event(FocusKeys& keys)
{
    const bool counts = keys.text_counts;
    keys.text_counts = true;
    return counts;
}

}  // namespace pc
