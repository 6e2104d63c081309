// The test's view of the X display: finding the viewer's window, reading
// its title and pixels, and closing it as a window manager would. Xlib stays
// in desktop.cpp (its macros clash with GoogleTest's names).
#pragma once

#include <cstdint>
#include <string>

#include "support/png_image.h"

namespace window_test {

using Window = unsigned long;  // an X window id

// A window's place on the screen, in the root window's coordinates.
struct Rect {
    int x = 0, y = 0;
    uint32_t width = 0, height = 0;
};

class Desktop {
public:
    // The display named (by DISPLAY when nullptr), if it can be opened.
    explicit Desktop(const char* name = nullptr);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool open() const { return display_ != nullptr; }
    uint32_t width() const;
    uint32_t height() const;

    // A mapped window whose title starts with "Morvane" (a top-level one, or
    // one a window manager has put in its frame), or 0.
    Window find_viewer() const;
    // The window's inside, and the top-level window that holds it (its
    // frame under a window manager), borders included.
    Rect inside(Window window) const;
    Rect outside(Window window) const;
    // An EWMH window manager is running.
    bool window_manager_running() const;
    // The window manager puts a window mapped now in its frame (tried on a
    // window of its own, which goes again).
    bool window_manager_frames() const;
    std::string title(Window window) const;
    // The EWMH name (_NET_WM_NAME), when it is there as UTF8_STRING.
    std::string utf8_title(Window window) const;
    // The window's contents as 8-bit RGB.
    support::RgbImage capture(Window window) const;
    // Sends WM_DELETE_WINDOW, what a window manager's close button does.
    void close(Window window) const;
    // Destroys the window from this client, as `xdotool windowclose` does.
    void destroy(Window window) const;
    // Cuts the connection of the client that made the window, as xkill does.
    void kill_client(Window window) const;

private:
    Window find_named(Window parent, int depth) const;
    void* display_;
};

}  // namespace window_test
