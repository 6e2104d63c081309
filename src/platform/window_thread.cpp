// The window presenter's thread: all of SDL runs here. It starts SDL, opens,
// resizes and closes the window, pumps its events, and converts and shows
// the frames the emulated PC's side copies over.
//
// The window can be resized: the screen is scaled to fit it, aspect kept and
// centred on black, by a whole factor (pixels repeated) where one fits and
// smoothly below that. It first opens at the largest whole factor at which
// it lies within the desktop's usable area, title bar and frame included.
// Alt+Enter toggles full screen on the desktop and back to the window's
// size and place. Frames are throttled to about 60 a second, and fewer when
// showing one costs more.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/screen_fit.h"
#include "platform/window_keys.h"
#include "platform/window_presenter.h"

namespace pc::window {
namespace {

// A frame that costs more (a slow X server, a large window) spaces the next
// ones out, so that the window never takes more than about a fifteenth of
// the time the program spends drawing and decoding.
constexpr int FRAME_COST_SHARE = 15;

// The thread's wait between work: as long as nothing comes, or in slices
// where the display's events cannot be waited on.
constexpr int IDLE_WAIT_MS = 100;
constexpr int EVENT_SLICE_MS = 10;

// How long a new window waits for the window manager to tell its frame's size.
constexpr auto FRAME_SIZE_WAIT = std::chrono::milliseconds(100);

// A window's place and size on the desktop (its inside, without the frame).
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};

// The frame the window manager puts around the window, in pixels a side.
struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
    bool any() const { return top != 0 || left != 0 || bottom != 0 || right != 0; }
};

// The SDL side: owns the window, from SDL_Init to SDL_Quit. It reads only
// `Shared` and the frames copied into it.
class WindowThread {
public:
    WindowThread(Shared& shared, std::string drivers) : shared_(shared), drivers_(std::move(drivers)) {}
    void run();

private:
    bool start_sdl(std::string& error);
    void serve();
    void wait_for_work();
    bool take_work(std::deque<WindowCommand>& commands);
    void take_newer_frame();
    void carry_out(WindowCommand& command, bool frame_ready);
    bool show_frame();
    bool open_window(const std::string& title, bool frame_ready);
    bool create_window(const std::string& title);
    bool desktop_placement(int display, const Borders& frame, Placement& place) const;
    Borders frame_borders() const;
    void place_within_desktop();
    void wait_for_frame_size();
    void place_with_frame();
    void close_window();
    void draw_screen();
    void present();
    bool frame_waiting();
    void handle_event(const SDL_Event& event);
    void handle_key(const SDL_KeyboardEvent& key);
    void handle_text(const char* text);
    void deliver(const int* codes, size_t count);
    void toggle_full_screen();
    void mark_closed();
    bool ending() const { return shared_.quit.load(std::memory_order_relaxed); }
    void wake_program();

    Shared& shared_;
    const std::string drivers_;  // SDL_VIDEODRIVER hint, empty: the user's own
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int display_handle_ = -1;  // the window's display connection, -1: none to wait on
    FrameLayout layout_;
    ArgbConverter converter_ = nullptr;
    uint64_t mode_serial_ = 0;  // the mode the window shows, 0: none
    Frame frame_;               // the frame being shown, swapped out of `shared_`
    bool full_screen_ = false;
    bool desktop_full_screen_ = false;  // the window manager's full screen, not the window's own
    Placement windowed_;                // where the window was before full screen
    bool placed_with_frame_ = false;    // placed with the frame's size known
    bool present_due_ = false;          // the desktop asked for the window's content again
    bool surface_new_ = true;           // texture or window image new since the last frame shown
    FocusKeys focus_keys_;              // keys that were down before the focus came
};

// Ends a wait of the program's that listens for keys and the close.
void wake_waiting_program(const Shared& shared)
{
    if (shared.wake < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(shared.wake, &one, sizeof one);
}

// ---- the X server's errors, met inside Xlib on this thread ----

constexpr const char* CONNECTION_LOST = "lost the connection to the X display";

// The thread's shared record while SDL may call Xlib on it. Xlib met on
// any other thread (the desktop's message box at the very end) finds none:
// a protocol error is passed over there, and a lost connection ends the
// process as Xlib itself does.
thread_local Shared* x_watched = nullptr;

// A protocol error (the window destroyed by another client, a request the
// server refused) leaves the window in doubt: it counts as closed, and the
// program goes its way out as when the user closes it.
void x_error_seen()
{
    if (!x_watched) return;
    Shared& shared = *x_watched;
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.closed = true;
    shared.keys.clear();
    shared.key_count.store(0, std::memory_order_release);
    shared.changed.notify_all();
    wake_waiting_program(shared);
}

// A lost connection (xkill, a server that went away): SDL cannot be used
// again, nor left, and Xlib ends the process if this returns. The window
// counts as closed and the thread stays here until the process ends; the
// PC's side no longer waits for it.
void x_connection_lost()
{
    if (!x_watched) return;
    Shared& shared = *x_watched;
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        // A program that already runs is told why its window went; one that
        // still waits for the start is refused with the reason.
        const bool program_runs = shared.start_unwatched || (shared.started && shared.start_error.empty());
        if (program_runs) std::fprintf(stderr, "morvane: %s\n", CONNECTION_LOST);
        if (!shared.started) {
            shared.loaded = shared.started = true;
            shared.start_error = CONNECTION_LOST;
        }
        shared.closed = true;
        shared.lost = true;
        shared.keys.clear();
        shared.key_count.store(0, std::memory_order_release);
        // Under the lock: the PC's side may let go of `shared` once it sees `lost`.
        shared.changed.notify_all();
        wake_waiting_program(shared);
    }
    for (;;) pause();  // every signal is blocked on this thread
}

void WindowThread::run()
{
    std::string error;
    const bool loaded = load_sdl(error);
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.loaded = true;
        shared_.start_error = error;
    }
    shared_.changed.notify_all();
    const bool up = loaded && start_sdl(error);
    bool unwatched = false;
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.started = true;
        shared_.start_error = error;
        unwatched = shared_.start_unwatched;
        release_probe(shared_.probe);
    }
    shared_.changed.notify_all();
    if (!up) {
        // The program already runs: it is led out as if the window had been
        // closed.
        if (unwatched) {
            std::fprintf(stderr, "morvane: cannot show the window: %s\n", error.c_str());
            mark_closed();
        }
        return;
    }
    serve();
    // The process is ending. A window still open is destroyed here: the
    // connection to the display may outlive the process in a child that
    // inherited it, and the window with it. SDL itself is left to the
    // process's end: stopping it only made the exit wait for the display
    // server's round trips.
    close_window();
}

bool WindowThread::start_sdl(std::string& error)
{
    // Ctrl+C in the terminal keeps its usual meaning instead of becoming a
    // window close.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The screen is one streamed texture, scaled: SDL's own software path
    // does that without a GL context, whose set-up on a desktop without a
    // GPU costs more than decoding a photograph. A user's
    // SDL_RENDER_DRIVER or SDL_FRAMEBUFFER_ACCELERATION still wins.
    sdl.SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Full screen stays up when the window loses the focus.
    sdl.SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (!drivers_.empty()) sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers_.c_str());
    const bool x11 = std::getenv("DISPLAY") != nullptr;
    if (x11) take_over_x_errors(x_error_seen, x_connection_lost);
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0 || sdl.SDL_GetNumVideoDisplays() < 1) {
        error = sdl.SDL_GetError();
        if (error.empty()) error = "no video display";
        sdl.SDL_Quit();
        return false;
    }
    // The desktop's own key reports tell a key held since before the focus.
    sdl.SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    if (x11) take_over_x_errors(x_error_seen, x_connection_lost);
    return true;
}

// Carries out the PC's commands and frames as they come, and the desktop's
// events in between, until the PC's side lets go.
void WindowThread::serve()
{
    std::deque<WindowCommand> commands;
    for (;;) {
        const bool frame_taken = take_work(commands);
        // A program that has ended before SDL came up has nothing left to
        // show: no window is opened only to be closed again. A frame of the
        // mode just opened is shown at once, not after a black one.
        for (WindowCommand& command : commands)
            if (!ending()) carry_out(command, frame_taken && frame_.mode_serial == command.mode_serial);
        // Opening the window waits on the display server, and a newer frame
        // may have come meanwhile: that one is shown, not the one before it.
        if (frame_taken && !commands.empty()) take_newer_frame();
        commands.clear();
        if (frame_taken && !ending()) {
            if (show_frame()) present_due_ = false;
            {
                std::lock_guard<std::mutex> hold(shared_.lock);
                shared_.shown_serial = std::max(shared_.shown_serial, frame_.serial);
            }
            shared_.changed.notify_all();
        }
        if (ending()) return;
        // Every event is handled before the wait, and one present answers
        // all the desktop's requests of a turn (none when a newer frame
        // waits: showing it presents anyway). A window whose frame has just
        // become known is placed again first, so that it is presented at its
        // new size only. The last poll has found Xlib's queue empty, so the
        // display's handle tells of the next event.
        SDL_Event event;
        for (;;) {
            while (sdl.SDL_PollEvent(&event)) handle_event(event);
            place_with_frame();
            if (!present_due_ || !texture_ || shared_.closed || ending() || frame_waiting()) break;
            present();
            present_due_ = false;
        }
        wait_for_work();
    }
}

// Until the PC's side has work (its wake-up), the display has something to
// say, or a while has passed (only a safety net). A window whose events come
// on no handle that can be waited on (a driver other than X11's) has them
// looked for in short slices.
void WindowThread::wait_for_work()
{
    const int display = window_ ? display_handle_ : -1;
    pollfd fds[2] = {{shared_.thread_wake, POLLIN, 0}, {display, POLLIN, 0}};  // -1 is passed over
    const int timeout_ms = window_ && display < 0 ? EVENT_SLICE_MS : IDLE_WAIT_MS;
    if (poll(fds, 2, timeout_ms) > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(shared_.thread_wake, &count, sizeof count);
    }
}

bool WindowThread::frame_waiting()
{
    std::lock_guard<std::mutex> hold(shared_.lock);
    return shared_.frame.serial != 0;
}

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

// Moves the waiting commands and the latest frame over to this thread.
bool WindowThread::take_work(std::deque<WindowCommand>& commands)
{
    std::lock_guard<std::mutex> hold(shared_.lock);
    commands.swap(shared_.commands);
    if (shared_.frame.serial == 0) return false;
    // The frame's buffer goes back for the next copy.
    std::swap(frame_, shared_.frame);
    shared_.frame.serial = 0;
    return true;
}

// A newer frame of the mode now shown takes the place of the one taken; a
// frame of a mode still to be opened waits for its command.
void WindowThread::take_newer_frame()
{
    std::lock_guard<std::mutex> hold(shared_.lock);
    if (shared_.frame.serial == 0 || shared_.frame.mode_serial != mode_serial_) return;
    std::swap(frame_, shared_.frame);
    shared_.frame.serial = 0;
}

void WindowThread::carry_out(WindowCommand& command, bool frame_ready)
{
    if (!command.open) {
        close_window();
        mode_serial_ = 0;
        return;
    }
    layout_ = command.layout;
    converter_ = command.converter;
    mode_serial_ = command.mode_serial;
    if (shared_.closed) return;  // the user has closed it: the program is on its way out
    if (!open_window(command.title, frame_ready)) {
        std::fprintf(stderr, "morvane: cannot show the window: %s\n", sdl.SDL_GetError());
        close_window();
        mark_closed();
    }
}

// Shows the frame just taken when it belongs to the window's mode (false when
// not); the cost of showing it spaces out the next ones.
bool WindowThread::show_frame()
{
    if (!texture_ || shared_.closed || frame_.mode_serial != mode_serial_) return false;
    // The first frame into a new texture or window image first touches
    // their memory: no measure of what later frames cost.
    const bool first = surface_new_;
    surface_new_ = false;
    const Clock::time_point start = Clock::now();
    draw_screen();
    present();
    const Clock::duration cost = first ? Clock::duration::zero() : Clock::now() - start;
    const Clock::time_point due = start + std::max<Clock::duration>(FRAME_INTERVAL, cost * FRAME_COST_SHARE);
    shared_.frame_due.store(due.time_since_epoch().count(), std::memory_order_relaxed);
    return true;
}

// Opens the window for the mode, or gives an open one the mode's first size
// (unless it is full screen).
bool WindowThread::open_window(const std::string& title, bool frame_ready)
{
    const PixelLayout& pixels = layout_.pixels;
    const int width = static_cast<int>(std::max<uint32_t>(pixels.width, 1));
    const int height = static_cast<int>(std::max<uint32_t>(pixels.height, 1));
    if (window_) {
        sdl.SDL_SetWindowTitle(window_, title.c_str());
        if (!full_screen_) place_within_desktop();
    } else {
        if (!create_window(title)) return false;
        full_screen_ = false;
        if (ending()) return true;
        // Shown only once the renderer is there: making the renderer may
        // replace the window by one of another visual.
        renderer_ = sdl.SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = sdl.SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return false;
        if (ending()) return true;
        sdl.SDL_ShowWindow(window_);  // waits for the window manager to map it
        sdl.SDL_StartTextInput();
    }
    if (texture_) sdl.SDL_DestroyTexture(texture_);
    surface_new_ = true;
    // Opaque pixels are the same in either format: the window's own spares
    // the renderer a conversion of every pixel on each present.
    const bool window_format = sdl.SDL_GetWindowPixelFormat(window_) == SDL_PIXELFORMAT_RGB888;
    const uint32_t format = window_format ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
    texture_ = sdl.SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) return false;
    // Its pixels are opaque: copied, not blended.
    sdl.SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    // Black until the first frame of the mode comes.
    if (!frame_ready && !ending()) present();
    return true;
}

// Makes the new window, hidden, where it goes on the desktop. Moving or
// sizing a window waits on the window manager (SDL looks again every 10 ms),
// so the window is made in its place instead: a first one asks the window
// manager for its frame's size, and when there is a frame, one made with the
// frame in mind takes its place before either is shown.
bool WindowThread::create_window(const std::string& title)
{
    constexpr uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    // On the first display, where SDL centres a window of no place of its own.
    Placement place;
    if (!desktop_placement(0, Borders{}, place)) {
        // The desktop's size cannot be had: centred at the screen's size.
        place.x = place.y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
        place.width = static_cast<int>(std::max<uint32_t>(layout_.pixels.width, 1));
        place.height = static_cast<int>(std::max<uint32_t>(layout_.pixels.height, 1));
    }
    window_ = sdl.SDL_CreateWindow(title.c_str(), place.x, place.y, place.width, place.height, flags);
    if (!window_) return false;
    display_handle_ = display_handle(window_);
    placed_with_frame_ = false;
    // Each step waits on the display server: a program that ends
    // meanwhile is not kept waiting for the rest.
    if (ending()) return true;
    wait_for_frame_size();
    const Borders frame = frame_borders();
    if (ending() || !frame.any() || !desktop_placement(0, frame, place)) return true;
    // Made at its frame's corner: the window manager puts the window inside.
    SDL_Window* framed = sdl.SDL_CreateWindow(title.c_str(), place.x - frame.left, place.y - frame.top, place.width,
                                              place.height, flags);
    if (!framed) return true;  // the first one stays, placed again once it is shown
    sdl.SDL_DestroyWindow(window_);
    window_ = framed;
    placed_with_frame_ = true;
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
        pollfd fds[1] = {{display_handle_, POLLIN, 0}};
        poll(fds, 1, static_cast<int>(std::min<long long>(left_ms, EVENT_SLICE_MS)));
    }
}

// Sizes the window to the largest whole factor of the screen at which it
// lies, frame included, within the usable area of its display (below one
// when not even the screen fits), and centres it there.
void WindowThread::place_within_desktop()
{
    const Borders frame = frame_borders();
    Placement place;
    if (!desktop_placement(std::max(sdl.SDL_GetWindowDisplayIndex(window_), 0), frame, place)) return;
    placed_with_frame_ = frame.any();
    sdl.SDL_SetWindowSize(window_, place.width, place.height);
    // Positions are of the window's inside: SDL moves the frame around it.
    sdl.SDL_SetWindowPosition(window_, place.x, place.y);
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

void WindowThread::close_window()
{
    if (texture_) sdl.SDL_DestroyTexture(texture_);
    if (renderer_) sdl.SDL_DestroyRenderer(renderer_);
    if (window_) {
        sdl.SDL_StopTextInput();
        // One that another client destroyed is left to the process's end:
        // SDL's destroy would first wait for its unmapping, which never
        // comes (under a window manager the program hung there).
        if (window_still_there(window_)) sdl.SDL_DestroyWindow(window_);
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    display_handle_ = -1;
}

// Converts the frame into the texture. The frame holds every byte of every
// visible row (zeros past the card's memory), so rows convert whole.
void WindowThread::draw_screen()
{
    void* pixels = nullptr;
    int texture_pitch = 0;
    if (sdl.SDL_LockTexture(texture_, nullptr, &pixels, &texture_pitch) != 0) return;
    const uint8_t* palette = frame_.dac;
    for (int i = 0; i < 256; ++i)
        layout_.dac_argb[i] = 0xFF000000u | uint32_t{widen_dac(palette[3 * i])} << 16 |
                              uint32_t{widen_dac(palette[3 * i + 1])} << 8 | widen_dac(palette[3 * i + 2]);
    const PixelLayout& layout = layout_.pixels;
    for (uint32_t y = 0; y < layout.height; ++y) {
        uint32_t* out =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * texture_pitch);
        converter_(layout_, frame_.bytes.data() + size_t{y} * layout.pitch, out, layout.width);
    }
    sdl.SDL_UnlockTexture(texture_);
}

// The screen scaled to fit the window as it now is, centred on black.
void WindowThread::present()
{
    int width = 0, height = 0;
    if (sdl.SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
    const ScreenFit fit =
        fit_screen(layout_.pixels.width, layout_.pixels.height, static_cast<uint32_t>(std::max(width, 0)),
                   static_cast<uint32_t>(std::max(height, 0)));
    sdl.SDL_SetTextureScaleMode(texture_, fit.whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    const SDL_Rect place{static_cast<int>(fit.x), static_cast<int>(fit.y), static_cast<int>(fit.width),
                         static_cast<int>(fit.height)};
    // The black around the screen; a screen that fills the window leaves none.
    if (place.x != 0 || place.y != 0 || place.w != width || place.h != height) {
        sdl.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        sdl.SDL_RenderClear(renderer_);
    }
    sdl.SDL_RenderCopy(renderer_, texture_, nullptr, &place);
    sdl.SDL_RenderPresent(renderer_);
}

void WindowThread::handle_event(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: mark_closed(); break;
    case SDL_KEYDOWN: handle_key(event.key); break;
    case SDL_TEXTINPUT: handle_text(event.text.text); break;
    case SDL_SYSWMEVENT:
        if (event.syswm.msg) note_desktop_event(*event.syswm.msg, focus_keys_);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) mark_closed();
        else if (texture_ && !shared_.closed && !ending() &&
                 (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
            present_due_ = true;
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surface_new_ = true;
        }
        break;
    default: break;  // the PC's wake-ups among them
    }
}

// Non-printing keys; printable characters arrive as text.
void WindowThread::handle_key(const SDL_KeyboardEvent& key)
{
    if (!take_key_event(focus_keys_)) return;  // down before the focus came
    if (toggles_full_screen(key.keysym)) {
        if (!key.repeat) toggle_full_screen();
        return;  // never reaches the program
    }
    const KeyCodes codes = key_codes(key.keysym);
    // Together: the scan code waits as soon as the 0 does.
    if (codes.count) deliver(codes.codes, codes.count);
}

void WindowThread::handle_text(const char* text)
{
    if (!take_text_event(focus_keys_)) return;
    int codes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    const size_t count = text_codes(text, codes, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    if (count) deliver(codes, count);
}

void WindowThread::deliver(const int* codes, size_t count)
{
    if (shared_.closed) return;
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.keys.insert(shared_.keys.end(), codes, codes + count);
        shared_.key_count.store(shared_.keys.size(), std::memory_order_release);
    }
    shared_.changed.notify_all();
    wake_program();
}

// A program that waits for its picture's bytes hears the key or the close
// at once instead of at its next look.
void WindowThread::wake_program() { wake_waiting_program(shared_); }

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

// The user closed the window: hide it at once; the machine ends the program.
void WindowThread::mark_closed()
{
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.closed = true;
        shared_.keys.clear();
        shared_.key_count.store(0, std::memory_order_release);
    }
    shared_.changed.notify_all();
    wake_program();
    if (window_) sdl.SDL_HideWindow(window_);
}

}  // namespace

void run_window_thread(Shared& shared, const std::string& drivers)
{
    x_watched = &shared;
    {
        WindowThread thread(shared, drivers);
        thread.run();
    }
    x_watched = nullptr;
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.finished = true;
    shared.changed.notify_all();
}

}  // namespace pc::window
