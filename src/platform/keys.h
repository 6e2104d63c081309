// The key vocabulary: the codes the key read gives, by name. An extended key
// reads as KEY_EXTENDED and then its scan code. The keyboard, its key script
// and the program's views all speak these names.
#pragma once

namespace pc {

constexpr int KEY_EXTENDED = 0;
constexpr int KEY_BS = 8;
constexpr int KEY_TAB = 9;
constexpr int KEY_LF = 10;  // Ctrl+Enter
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESC = 27;
constexpr int KEY_SPACE = 32;

// Scan codes, read after KEY_EXTENDED.
constexpr int SCAN_F1 = 59;
constexpr int SCAN_F2 = 60;
constexpr int SCAN_F3 = 61;
constexpr int SCAN_F4 = 62;
constexpr int SCAN_F5 = 63;
constexpr int SCAN_F6 = 64;
constexpr int SCAN_F7 = 65;
constexpr int SCAN_F8 = 66;
constexpr int SCAN_F9 = 67;
constexpr int SCAN_F10 = 68;
constexpr int SCAN_HOME = 71;
constexpr int SCAN_UP = 72;
constexpr int SCAN_PGUP = 73;
constexpr int SCAN_LEFT = 75;
constexpr int SCAN_RIGHT = 77;
constexpr int SCAN_END = 79;
constexpr int SCAN_DOWN = 80;
constexpr int SCAN_PGDN = 81;
constexpr int SCAN_INS = 82;
constexpr int SCAN_DEL = 83;

}  // namespace pc
