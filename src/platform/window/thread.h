// The presenter's thread, as its files share it: the record of the SDL side
// and the pieces of its work, each file one part (the thread's loop and
// drawing, the window's placement on the desktop, the desktop's events, the
// X server's errors). Internal to the window's files.
#pragma once

#include <bitset>
#include <chrono>
#include <deque>
#include <string>

#include "platform/window/presenter.h"

namespace pc::window {

// A frame that costs more (a slow X server, a large window) spaces the next
// ones out, so that the window never takes more than about a fifteenth of
// the time the program spends drawing and decoding.
constexpr int FRAME_COST_SHARE = 15;

// The thread's wait between work: as long as nothing comes, or in slices
// where the display's events cannot be waited on.
constexpr int EVENT_SLICE_MS = 10;
// SDL keeps the screen saver off (as it does unless the user's hint lets
// it run) on X11 by telling the desktop of activity every 30 s as it looks
// for events: an open window there looks at least this often.
constexpr int SCREEN_SAVER_LOOK_MS = 30000;
// Without its wake-up handle the thread looks for the PC's work this often.
constexpr int UNWOKEN_WAIT_MS = 100;

// How long a new window waits for the window manager to tell its frame's size.
constexpr auto FRAME_SIZE_WAIT = std::chrono::milliseconds(100);

// A window's place and size on the desktop (its inside, without the frame).
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    // The screen does not fit even once beside a frame of unknown size: the
    // desktop is asked to size the window itself (maximised), as a
    // compositor knows its own frame; the size above is for one that does not.
    bool maximised = false;
};

// The frame the window manager puts around the window, in pixels a side.
struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
    bool guessed = false;  // FRAME_ROOM, for a desktop that does not tell
    bool any() const { return top != 0 || left != 0 || bottom != 0 || right != 0; }
};

// The room left for the frame of a desktop that looks after the window but
// does not tell the frame's size (Wayland's compositors, which draw title
// bars of some 25 to 45 pixels; an X11 window manager without EWMH's frame
// extents): a title bar and borders of the usual sizes.
constexpr Borders FRAME_ROOM = {48, 8, 8, 8, true};

// The SDL side: owns the window, from SDL_Init to SDL_Quit. It reads only
// `Shared` and the frame copied into it.
class WindowThread {
public:
    WindowThread(Shared& shared, std::string drivers) : shared_(shared), drivers_(std::move(drivers)) {}
    void run();

private:
    bool start_sdl(std::string& error);
    void serve();
    void wait_for_work();
    bool take_work(std::deque<WindowCommand>& commands);
    void carry_out(WindowCommand& command, bool frame_ready);
    uint64_t show_frame();
    void note_shown(uint64_t serial);
    bool open_window(const std::string& title, bool frame_ready);
    bool create_window(const std::string& title);
    bool desktop_placement(int display, const Borders& frame, Placement& place) const;
    Borders frame_borders() const;
    Borders frame_to_leave() const;
    void apply_placement(const Placement& place);
    void place_within_desktop();
    void wait_for_frame_size();
    void place_with_frame();
    void close_window();
    bool make_texture();
    SDL_Surface* direct_image();
    bool lock_target(void*& pixels, int& pitch);
    void unlock_target();
    bool draw_screen(const Frame* frame);
    void redraw();
    bool screen_ready() const { return texture_ || direct_; }
    void present();
    bool frame_waiting();
    bool awaited_frame_waiting();
    void handle_event(const SDL_Event& event);
    void handle_key(const SDL_KeyboardEvent& key);
    void handle_text(const char* text);
    void deliver(const int* codes, size_t count);
    void toggle_full_screen();
    void mark_closed();
    void window_ended();
    void look_at_display();
    bool ending() const { return shared_.quit.load(std::memory_order_relaxed); }
    void wake_program();

    Shared& shared_;
    const std::string drivers_;  // SDL_VIDEODRIVER hint, empty: the user's own
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // The software renderer: the screen is converted straight into the
    // window's own image while the window is at the mode's size, and the
    // texture is made only once it is scaled.
    bool direct_ = false;
    bool image_stale_ = true;   // the window's image made anew since the screen was drawn into it
    DisplayWait display_wait_;  // how the window's events are waited for
    FrameLayout layout_;
    ArgbConverter converter_ = nullptr;
    uint64_t mode_serial_ = 0;  // the mode the window shows, 0: none
    uint64_t taken_mode_ = 0;   // the mode of the frame that waited at the last look
    bool full_screen_ = false;
    bool desktop_full_screen_ = false;    // the window manager's full screen, not the window's own
    Placement windowed_;                  // where the window was before full screen
    bool placed_with_frame_ = false;      // placed with the frame's size known
    bool frames_told_ = true;             // the driver can learn the frame's size (X11's)
    bool present_due_ = false;            // the desktop asked for the window's content again
    bool surface_new_ = true;             // texture or window image new since the last frame shown
    FocusKeys focus_keys_;                // keys that were down before the focus came
    std::bitset<WINDOW_KEYS> keys_held_;  // SDL's keys down now
};

// Ends a wait of the program's on the thread: one for keys and the close,
// a key read's for the screen shown, the end's for the thread's.
void wake_waiting_program(const Shared& shared);

// The shared record the X server's errors met on this thread report to
// (none: nullptr), and the thread's answers to them put in Xlib's place.
void watch_x_errors(Shared* shared);
void take_over_x_errors_here();

// The connection to the display broke (for `reason`, the system's words):
// the program is told and led out as by the close, and the thread, which
// can use SDL no more, stays in here until the process ends.
[[noreturn]] void connection_lost(Shared& shared, const char* reason);

}  // namespace pc::window
