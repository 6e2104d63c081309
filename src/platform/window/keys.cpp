// Key mapping of the window: SDL keys to the PC's codes and scan codes.

#include "platform/window/keys.h"

#include "platform/keys.h"

namespace pc::window {
namespace {

// A non-printing key and what it gives: `code`, or 0 then `code` when
// `extended`; keypad keys count only with Num Lock off.
struct KeyBinding {
    // Matched against the key symbol, which follows the keyboard layout, not the physical scan
    // code.
    SDL_Keycode key;
    int code;
    bool extended;
    bool keypad_navigation;
};

// clang-format off
constexpr KeyBinding KEY_BINDINGS[] = {
    {SDLK_RETURN, KEY_ENTER, false, false},      {SDLK_KP_ENTER, KEY_ENTER, false, false},
    {SDLK_RETURN2, KEY_ENTER, false, false},     {SDLK_ESCAPE, KEY_ESC, false, false},
    {SDLK_SPACE, KEY_SPACE, false, false},       {SDLK_TAB, KEY_TAB, false, false},
    {SDLK_BACKSPACE, KEY_BS, false, false},      {SDLK_UP, SCAN_UP, true, false},
    {SDLK_LEFT, SCAN_LEFT, true, false},         {SDLK_RIGHT, SCAN_RIGHT, true, false},
    {SDLK_DOWN, SCAN_DOWN, true, false},         {SDLK_HOME, SCAN_HOME, true, false},
    {SDLK_END, SCAN_END, true, false},           {SDLK_PAGEUP, SCAN_PGUP, true, false},
    {SDLK_PAGEDOWN, SCAN_PGDN, true, false},     {SDLK_INSERT, SCAN_INS, true, false},
    {SDLK_DELETE, SCAN_DEL, true, false},        {SDLK_F1, SCAN_F1, true, false},
    {SDLK_F2, SCAN_F2, true, false},             {SDLK_F3, SCAN_F3, true, false},
    {SDLK_F4, SCAN_F4, true, false},             {SDLK_F5, SCAN_F5, true, false},
    {SDLK_F6, SCAN_F6, true, false},             {SDLK_F7, SCAN_F7, true, false},
    {SDLK_F8, SCAN_F8, true, false},             {SDLK_F9, SCAN_F9, true, false},
    {SDLK_F10, SCAN_F10, true, false},           {SDLK_KP_8, SCAN_UP, true, true},
    {SDLK_KP_4, SCAN_LEFT, true, true},          {SDLK_KP_6, SCAN_RIGHT, true, true},
    {SDLK_KP_2, SCAN_DOWN, true, true},          {SDLK_KP_7, SCAN_HOME, true, true},
    {SDLK_KP_1, SCAN_END, true, true},           {SDLK_KP_9, SCAN_PGUP, true, true},
    {SDLK_KP_3, SCAN_PGDN, true, true},          {SDLK_KP_0, SCAN_INS, true, true},
    {SDLK_KP_PERIOD, SCAN_DEL, true, true},
};
// clang-format on

const KeyBinding* find_binding(SDL_Keycode key, Uint16 mods)
{
    // Each key stands in the table once, so the first match decides.
    for (const KeyBinding& binding : KEY_BINDINGS) {
        if (binding.key != key) continue;
        // Ends the search instead of skipping the row: with Num Lock on, keypad 8 gives nothing
        // here and its 8 arrives through text_codes. Returning the binding would send the program
        // an Up as well.
        if (binding.keypad_navigation && (mods & KMOD_NUM)) return nullptr;  // a digit: text
        return &binding;
    }
    return nullptr;
}

bool is_enter(SDL_Keycode key) { return key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_RETURN2; }

}  // namespace

// Either Alt key counts. key_codes doesn't test Alt and would give KEY_ENTER, so handle_key has to
// ask here first.
bool toggles_full_screen(const SDL_Keysym& key) { return is_enter(key.sym) && (key.mod & KMOD_ALT); }

KeyCodes key_codes(const SDL_Keysym& key)
{
    KeyCodes out;
    const KeyBinding* binding = find_binding(key.sym, key.mod);
    // A count of 0, on which handle_key delivers nothing.
    if (!binding) return out;
    if (binding->extended) {
        // The prefix goes first: Up gives KEY_EXTENDED, then SCAN_UP.
        out.codes[0] = KEY_EXTENDED;
        out.codes[1] = binding->code;
        out.count = 2;
    } else {
        // Ctrl changes only the Enter keys, to KEY_LF; Ctrl+Tab is still KEY_TAB.
        out.codes[0] = is_enter(key.sym) && (key.mod & KMOD_CTRL) ? KEY_LF : binding->code;
        out.count = 1;
    }
    return out;
}

size_t text_codes(const char* text, int* codes, size_t capacity)
{
    size_t count = 0;
    // SDL's text is UTF-8, where each byte of a non-ASCII character is 128 or more and so is
    // dropped: "aé" (61 C3 A9 hex) gives the single code 97. A space let through would reach the
    // program twice, since KEY_BINDINGS already gives it. `capacity` limits the codes stored, not
    // the bytes read.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c && count < capacity; ++c)
        if (*c > KEY_SPACE && *c < 127) codes[count++] = *c;
    return count;
}

}  // namespace pc::window
