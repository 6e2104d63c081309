// The window's place on the desktop: a new window made where it goes, at
// the largest whole factor of the screen at which it lies within the
// desktop's usable area, title bar and frame included; placed again once the
// window manager tells the frame's size; full screen and back.

#include <poll.h>

#include <algorithm>
#include <cstdint>

#include "platform/screen_fit.h"
#include "platform/window/thread.h"

namespace pc::window {

// A window manager that has not told the size of the window's frame (title
// bar, borders) before the window was shown tells it once the window is on
// show: the window is then placed once more, so that its frame lies within
// the desktop too.
void WindowThread::place_with_frame()
{
    if (!window_ || placed_with_frame_ || full_screen_) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (sdl.SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return;
    if (top == 0 && left == 0 && bottom == 0 && right == 0) return;
    placed_with_frame_ = true;
    place_within_desktop();
}

// Makes the new window, hidden, where it goes on the desktop. Moving or
// sizing a window waits on the window manager (SDL looks again every 10 ms),
// so the window is made in its place instead: a first one asks the window
// manager for its frame's size, and when there is a frame, one made with the
// frame in mind takes its place before either is shown.
bool WindowThread::create_window(const std::string& title)
{
    constexpr uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    // On the first display, where SDL centres a window of no place of its
    // own; with room for a frame where the desktop never tells its size.
    Placement place;
    if (!desktop_placement(0, frames_told_ ? Borders{} : FRAME_ROOM, place)) {
        // The desktop's size cannot be had: centred at the screen's size.
        place.x = place.y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
        place.width = static_cast<int>(std::max<uint32_t>(layout_.pixels.width, 1));
        place.height = static_cast<int>(std::max<uint32_t>(layout_.pixels.height, 1));
    }
    window_ = sdl.SDL_CreateWindow(title.c_str(), place.x, place.y, place.width, place.height,
                                   flags | (place.maximised ? SDL_WINDOW_MAXIMIZED : 0));
    if (!window_) return false;
    display_wait_ = display_wait(window_);
    placed_with_frame_ = false;
    // Each step waits on the display server: a program that ends
    // meanwhile is not kept waiting for the rest.
    if (ending()) return true;
    if (!frames_told_) return true;
    wait_for_frame_size();
    const Borders frame = frame_to_leave();
    if (ending() || !frame.any() || !desktop_placement(0, frame, place)) return true;
    // Made at its frame's corner: the window manager puts the window inside.
    SDL_Window* framed = sdl.SDL_CreateWindow(title.c_str(), place.x - frame.left, place.y - frame.top, place.width,
                                              place.height, flags | (place.maximised ? SDL_WINDOW_MAXIMIZED : 0));
    if (!framed) return true;  // the first one stays, placed again once it is shown
    sdl.SDL_DestroyWindow(window_);
    window_ = framed;
    display_wait_ = display_wait(window_);
    // A guessed frame is placed again should the real one become known.
    placed_with_frame_ = !frame.guessed;
    return true;
}

// A window placed with its frame's size known from the start is not placed
// again once it is shown, where each move waits on the window manager. The
// answer is waited for a short while only.
void WindowThread::wait_for_frame_size()
{
    if (!request_frame_size(window_)) return;
    const Clock::time_point give_up = Clock::now() + FRAME_SIZE_WAIT;
    for (;;) {
        // The answer's property event reaches SDL before the property's own
        // read returns, so SDL knows the borders once the property is there.
        const bool told = frame_size_told(window_);
        sdl.SDL_PumpEvents();
        if (told) return;
        const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
        if (left_ms <= 0 || ending()) return;
        pollfd fds[1] = {{display_wait_.handle, POLLIN, 0}};
        poll(fds, 1, static_cast<int>(std::min<long long>(left_ms, EVENT_SLICE_MS)));
    }
}

// Sizes the window to the largest whole factor of the screen at which it
// lies, frame included, within the usable area of its display (below one
// when not even the screen fits), and centres it there.
void WindowThread::place_within_desktop()
{
    const Borders frame = frame_to_leave();
    Placement place;
    if (!desktop_placement(std::max(sdl.SDL_GetWindowDisplayIndex(window_), 0), frame, place)) return;
    placed_with_frame_ = frame.any() && !frame.guessed;
    apply_placement(place);
}

// A maximised window is given back its own size first where the screen now
// fits beside the frame, and asked for again where it does not.
void WindowThread::apply_placement(const Placement& place)
{
    const bool maximised = (sdl.SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
    if (maximised && !place.maximised) sdl.SDL_RestoreWindow(window_);
    sdl.SDL_SetWindowSize(window_, place.width, place.height);
    // Positions are of the window's inside: SDL moves the frame around it.
    sdl.SDL_SetWindowPosition(window_, place.x, place.y);
    if (place.maximised && !maximised) sdl.SDL_MaximizeWindow(window_);
}

// The window's inside, placed on the usable area of `display` with `frame`
// around it; false when the desktop's size cannot be had.
bool WindowThread::desktop_placement(int display, const Borders& frame, Placement& place) const
{
    SDL_Rect area;
    if (sdl.SDL_GetDisplayUsableBounds(display, &area) != 0 && sdl.SDL_GetDisplayBounds(display, &area) != 0)
        return false;
    const int inside_width = std::max(area.w - frame.left - frame.right, 1);
    const int inside_height = std::max(area.h - frame.top - frame.bottom, 1);
    const ScreenFit fit = fit_screen(layout_.pixels.width, layout_.pixels.height, static_cast<uint32_t>(inside_width),
                                     static_cast<uint32_t>(inside_height));
    place.x = area.x + frame.left + static_cast<int>(fit.x);
    place.y = area.y + frame.top + static_cast<int>(fit.y);
    place.width = static_cast<int>(fit.width);
    place.height = static_cast<int>(fit.height);
    place.maximised = frame.guessed && !fit.whole;
    return true;
}

// The frame's size as the window manager has told it; none until it has.
Borders WindowThread::frame_borders() const
{
    Borders frame;
    if (sdl.SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0)
        frame = Borders{};
    return frame;
}

// The told frame; room for one where the desktop has a frame it does not tell.
Borders WindowThread::frame_to_leave() const
{
    const Borders frame = frame_borders();
    if (frame.any() || (frames_told_ && frame_size_known(window_))) return frame;
    return FRAME_ROOM;
}

// Full screen is the desktop's own where a window manager looks after the
// window; without one the window takes the whole display itself. Back from
// full screen the window takes the size and place it had: not every desktop
// restores them (without a window manager none does).
void WindowThread::toggle_full_screen()
{
    if (!window_) return;
    if (full_screen_) {
        if (desktop_full_screen_) sdl.SDL_SetWindowFullscreen(window_, 0);
        sdl.SDL_SetWindowSize(window_, windowed_.width, windowed_.height);
        sdl.SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        full_screen_ = false;
    } else {
        sdl.SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        sdl.SDL_GetWindowSize(window_, &windowed_.width, &windowed_.height);
        desktop_full_screen_ = window_manager_present(window_);
        SDL_Rect display;
        if (desktop_full_screen_) {
            sdl.SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else if (sdl.SDL_GetDisplayBounds(std::max(sdl.SDL_GetWindowDisplayIndex(window_), 0), &display) == 0) {
            sdl.SDL_SetWindowPosition(window_, display.x, display.y);
            sdl.SDL_SetWindowSize(window_, display.w, display.h);
        }
        full_screen_ = true;
    }
    present();
}

}  // namespace pc::window
