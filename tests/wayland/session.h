// The test's view of the headless Wayland session (sway, started by
// run_under_sway.sh): the viewer's window as sway lays it out, its pixels
// through grim, and a keyboard of the test's own (virtual_keyboard.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "support/png_image.h"

namespace wayland_test {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The viewer's window in sway's tree: the first view whose title starts
// with "Morvane".
struct View {
    bool found = false;
    std::string shell;   // "xdg_shell" (a native window) or "xwayland"
    std::string app_id;  // a native window's
    std::string title;
    Rect inside;  // the window's own pixels, on the output
    Rect frame;   // with sway's border and title bar
};

// `name` (the viewer "morvane", the keyboard "wayland_keyboard") as the
// session's runner copied it where the session's user can run it, else
// `built` where the build put it.
std::string staged(const char* name, const char* built);

// What `command` writes on its standard output, run through the shell.
std::string command_output(const std::string& command);

// The session named by the environment: WAYLAND_DISPLAY, SWAYSOCK, and
// DISPLAY for its XWayland.
bool session_running();

// Keeps the session's XWayland running from now on, as a desktop's other
// X11 programs do: sway's ends it with its last client and starts it again
// for the next, a fresh one each time, which would leave out what a
// long-running one does (its own repeat of a key held through the focus).
bool keep_xwayland_running();

// The size of the (one) output.
Rect output_rect();

View find_viewer();

// The pixels of `rect` on the output as 8-bit RGB; an empty image when grim fails.
support::RgbImage capture(const Rect& rect, const std::string& png_path);

// The test's keyboard: a client of the compositor's virtual keyboard, the
// standard US layout, keys by their evdev codes (linux/input-event-codes.h).
class Keyboard {
public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool ready() const { return ready_; }
    // Each waits until the compositor has taken the keys.
    bool down(unsigned code);
    bool up(unsigned code);
    bool tap(unsigned code);
    // Each key of `codes` tapped in turn, a modifier (Shift, Ctrl, Alt) held
    // over the next key when the code is given as `HOLD + code`.
    bool type(const std::initializer_list<unsigned>& codes);

    static constexpr unsigned HOLD = 0x10000;

private:
    bool command(const std::string& line);

    int pid_ = -1;
    int to_ = -1, from_ = -1;
    bool ready_ = false;
};

}  // namespace wayland_test
