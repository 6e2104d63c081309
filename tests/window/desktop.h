// The test's view of the X display: finding the viewer's window, reading
// its title and pixels, and closing it as a window manager would. Xlib stays
// in desktop.cpp (its macros clash with GoogleTest's names).
#pragma once

#include <cstdint>
#include <string>

#include "support/png_image.h"

namespace window_test {

using Window = unsigned long;  // an X window id

class Desktop {
public:
    Desktop();  // the display named by DISPLAY, if it can be opened
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool open() const { return display_ != nullptr; }
    uint32_t width() const;
    uint32_t height() const;

    // A mapped top-level window whose title starts with "Morvane", or 0.
    Window find_viewer() const;
    std::string title(Window window) const;
    // The window's contents as 8-bit RGB.
    support::RgbImage capture(Window window) const;
    // Sends WM_DELETE_WINDOW, what a window manager's close button does.
    void close(Window window) const;

private:
    void* display_;
};

}  // namespace window_test
