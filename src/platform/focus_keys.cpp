// Which key presses the window counts: not those of a key already down when
// the focus came.

#include "platform/focus_keys.h"

namespace pc {

void keys_down_at_focus(FocusKeys& keys, const unsigned char (&keymap)[DESKTOP_KEYS / 8])
{
    for (size_t key = 0; key < DESKTOP_KEYS; ++key) keys.down_before[key] = (keymap[key / 8] >> (key % 8)) & 1;
}

void desktop_key_pressed(FocusKeys& keys, unsigned key)
{
    keys.press_counts = key >= DESKTOP_KEYS || !keys.down_before[key];
}

void desktop_key_released(FocusKeys& keys, unsigned key)
{
    if (key < DESKTOP_KEYS) keys.down_before[key] = false;
}

bool take_key_event(FocusKeys& keys)
{
    keys.text_counts = keys.press_counts;
    keys.press_counts = true;
    return keys.text_counts;
}

bool take_text_event(FocusKeys& keys)
{
    const bool counts = keys.text_counts;
    keys.text_counts = true;
    return counts;
}

}  // namespace pc
