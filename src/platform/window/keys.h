// The real keyboard in the window as PC key codes: non-printing keys by
// their SDL key, printable characters from SDL's text (shift and layout
// already applied).
#pragma once

#include <SDL.h>

#include <cstddef>

namespace pc::window {

// The codes one key press gives: none, one, or 0 and a scan code.
struct KeyCodes {
    int codes[2] = {};
    size_t count = 0;
};

// Alt+Enter: the window's own full-screen toggle, never a key of the program.
bool toggles_full_screen(const SDL_Keysym& key);

// The codes of a non-printing key; none for a printable one (it comes as
// text) and for keys without a code.
KeyCodes key_codes(const SDL_Keysym& key);

// The codes of the printable ASCII characters in `text` (space excepted: it
// comes as a key, so that Ctrl+Space still gives 32), at most `capacity`.
size_t text_codes(const char* text, int* codes, size_t capacity);

}  // namespace pc::window
