// What the window's two threads share: the emulated PC's side copies the
// visible screen into a frame and posts window commands; the presenter's
// thread (window/thread.cpp) runs all of SDL and hands back keys. Internal
// to the window's files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pixel_layout.h"
#include "platform/window/large_blocks.h"
#include "platform/window/sdl_loader.h"

namespace pc::window {

using Clock = std::chrono::steady_clock;

constexpr auto FRAME_INTERVAL = std::chrono::microseconds(16667);  // about 60 a second

// A mode's screen as the window converts it: the pixel layout, and in
// 8 bpp modes the frame's DAC as texture pixels.
struct FrameLayout {
    PixelLayout pixels;
    uint32_t dac_argb[256] = {};
};

// Converts one screen row of `count` pixels starting at `src` into the
// window's ARGB texture pixels (the program's row converters are another thing).
using ArgbConverter = void (*)(const FrameLayout& layout, const uint8_t* src, uint32_t* out, uint32_t count);

// The converter of a mode, chosen once when it is entered.
ArgbConverter choose_argb_converter(const CardMode& mode);

// The screen of one moment: the visible bytes of video memory (rows `pitch`
// apart; bytes past the card's memory are zeros) and the DAC.
// One frame is shared: the PC's side copies into it, the thread converts
// from it, each under the lock.
struct Frame {
    uint64_t serial = 0;       // 0: none copied yet
    bool waiting = false;      // copied and not yet dealt with by the thread
    uint64_t mode_serial = 0;  // the mode it was copied in
    // First filled as a mode is entered, before the picture: on large pages.
    std::vector<uint8_t, LargeBlockAllocator<uint8_t>> bytes;
    uint8_t dac[768] = {};
};

// Opening (or resizing) the window for a mode, or closing it, in the order
// the PC asked.
struct WindowCommand {
    bool open = false;
    uint64_t mode_serial = 0;
    FrameLayout layout;
    ArgbConverter converter = nullptr;
    std::string title;
};

// Everything the threads hand each other; the plain fields only under `lock`.
// It goes when both have let go of it, and its eventfds with it.
struct Shared {
    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared();

    std::mutex lock;
    std::condition_variable changed;  // for the PC's side's wait for the start-up
    // From the PC's side.
    std::deque<WindowCommand> commands;
    Frame frame;                    // the latest frame
    std::atomic<bool> quit{false};  // the process is ending; also read without the lock
    uint64_t shown_awaited = 0;     // the frame a key read waits to see dealt with, 0: none
    // From the presenter's thread.
    bool loaded = false;           // SDL's library loaded, or failed to (see start_error)
    bool started = false;          // SDL_Init done, or failed (see start_error)
    std::string start_error;       // empty while all went well
    bool start_unwatched = false;  // the program runs on: the thread reports a failed start
    DisplayProbe probe;            // released once SDL has its own connection
    std::deque<int> keys;
    uint64_t shown_serial = 0;  // the last frame dealt with
    // eventfd written with each key, at the close, when the connection is
    // lost, when the thread ends, and when the frame a key read waits for
    // (`shown_awaited`, 0: none) has been dealt with (see Presenter::wake_handle)
    int wake = -1;
    bool finished = false;  // the thread has let go of SDL and ends
    bool lost = false;      // the display's connection broke: the thread never ends
    std::atomic<bool> closed{false};
    std::atomic<size_t> key_count{0};
    // Steady-clock ticks before which the thread wants no new frame.
    std::atomic<Clock::rep> frame_due{0};
    // An eventfd the PC's side writes with each command and frame, so that
    // the thread wakes: the PC's side never calls SDL, whose own wake-up
    // talks to the X server from the caller's thread (where an X error or a
    // lost connection would end the process in the middle of the program).
    int thread_wake = -1;
};

// The presenter's thread: loads and starts SDL, then serves the PC's
// commands and frames and the desktop's events until the PC's side sets
// `quit`. `drivers` is the SDL_VIDEODRIVER hint, empty: the user's own.
void run_window_thread(Shared& shared, const std::string& drivers);

}  // namespace pc::window
