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
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/screen_fit.h"
#include "platform/window/thread.h"

namespace pc::window {
namespace {

// SDL's driver list is a comma-separated list of names, tried in order.
bool first_driver_is_x11(const std::string& drivers)
{
    const std::string first = drivers.substr(0, drivers.find(','));
    return strcasecmp(first.c_str(), "x11") == 0;
}

}  // namespace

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
    if (!drivers_.empty()) ask_for_video_drivers(drivers_.c_str());
    // Xlib's answers to the X server's errors are replaced only where SDL
    // speaks X11: before SDL_Init when X11 is the first driver it tries (its
    // own handler passes errors on to the one it found), and after it when
    // X11 is the driver it took. A Wayland window never loads Xlib for it.
    const char* user_drivers = users_video_drivers();
    if (first_driver_is_x11(user_drivers ? user_drivers : drivers_)) take_over_x_errors_here();
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0 || sdl.SDL_GetNumVideoDisplays() < 1) {
        error = sdl.SDL_GetError();
        if (error.empty()) error = "no video display";
        sdl.SDL_Quit();
        return false;
    }
    // The desktop's own key reports tell a key held since before the focus.
    sdl.SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    const char* driver = sdl.SDL_GetCurrentVideoDriver();
    frames_told_ = driver && std::strcmp(driver, "x11") == 0;
    if (frames_told_) take_over_x_errors_here();
    // SDL's Wayland driver has no window surface of its own: every renderer
    // there draws through GL, on the software GL driver where there is no
    // GPU. Of those, OpenGL ES 2 brought the final picture soonest and took
    // the least memory (a 2560 x 1600 photo in 12Ah on a 1920 x 1080 output:
    // 128 ms and 160 MB against desktop OpenGL's 141 ms and 165 MB, and the
    // software renderer through a GL window texture's 149 ms and 171 MB,
    // whose presents also cost half as much again; bench/README.md). A
    // user's SDL_RENDER_DRIVER still wins.
    if (driver && std::strcmp(driver, "wayland") == 0) sdl.SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
    return true;
}

// Carries out the PC's commands and frames as they come, and the desktop's
// events in between, until the PC's side lets go.
void WindowThread::serve()
{
    std::deque<WindowCommand> commands;
    bool events_put_off = false;
    for (;;) {
        const bool frame_taken = take_work(commands);
        // A program that has ended before SDL came up has nothing left to
        // show: no window is opened only to be closed again. A frame of the
        // mode just opened is shown at once, not after a black one.
        for (WindowCommand& command : commands)
            if (!ending()) carry_out(command, frame_taken && taken_mode_ == command.mode_serial);
        commands.clear();
        if (frame_taken && !ending()) {
            // The frame is read as it is when drawn: one newer than the one
            // taken (opening the window waits on the display server) is shown
            // instead of it.
            const uint64_t dealt = show_frame();
            if (dealt != 0) note_shown(dealt);
            // The frame a key read waits for, come while this one was being
            // shown (a new window's first frames are slow: fresh memory, and
            // the desktop's first events after them), is shown before those
            // events, once: at the start it is often the picture's last. Only
            // that one: the events' requests answered after it cost a present
            // more (the window's first expose comes after its first frame).
            if (dealt != 0 && !events_put_off && !ending() && awaited_frame_waiting()) {
                events_put_off = true;
                continue;
            }
        }
        events_put_off = false;
        if (ending()) return;
        // Every event is handled before the wait, and one present answers
        // all the desktop's requests of a turn (none when a newer frame
        // waits: showing it presents anyway). A window whose frame has just
        // become known is placed again first, so that it is presented at its
        // new size only. The wait then tells of the display's next event
        // (see wait_for_work).
        SDL_Event event;
        for (;;) {
            while (sdl.SDL_PollEvent(&event)) handle_event(event);
            // A desktop that missed a held key in its report at the focus
            // lists it once it has taken it over.
            if (window_ && focus_keys_.looks_due > 0) look_again_at_keys_down(window_, focus_keys_);
            // A connection that failed with no end told (the window's
            // events just stop) is met here.
            look_at_display();
            place_with_frame();
            if (!present_due_ || !screen_ready() || shared_.closed || ending() || frame_waiting()) break;
            present();
            present_due_ = false;
        }
        wait_for_work();
    }
}

// Until the PC's side has work (its wake-up) or the display has something
// to say, with no time-out: nothing else here or in SDL needs a turn then,
// but SDL's look for the screen saver's sake on X11. A window whose events
// come on no handle that can be waited on has them looked for in short
// slices, as has one whose held keys repeat in this process (Wayland's do:
// SDL makes the repeats as it looks for events), and one whose keys down
// are still to be looked at after the focus.
void WindowThread::wait_for_work()
{
    int display = -1;
    if (window_ && display_wait_.handle >= 0) {
        // Events SDL took in after its last look (a call's answer brought
        // them) come on no handle: they are handled at once.
        if (sdl.SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
        if (!display_wait_.prepare(display_wait_.display)) return;  // events already in: handled at once
        display = display_wait_.handle;
    }
    const bool slices =
        window_ && (display < 0 || (display_wait_.repeats_here && keys_held_.any()) || focus_keys_.looks_due > 0);
    int timeout = -1;
    if (slices) timeout = EVENT_SLICE_MS;
    else if (shared_.thread_wake < 0) timeout = UNWOKEN_WAIT_MS;
    else if (display >= 0 && display_wait_.screen_saver_looks && !sdl.SDL_IsScreenSaverEnabled())
        timeout = SCREEN_SAVER_LOOK_MS;
    pollfd fds[2] = {{shared_.thread_wake, POLLIN, 0}, {display, POLLIN, 0}};  // -1 is passed over
    const int ready = poll(fds, 2, timeout);
    if (display >= 0) display_wait_.finish(display_wait_.display, ready > 0 && (fds[1].revents & POLLIN));
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(shared_.thread_wake, &count, sizeof count);
    }
}

// A key read that waits for this frame (or an older one) to be on show
// hears of it; other waits of the program's go on undisturbed.
void WindowThread::note_shown(uint64_t serial)
{
    std::lock_guard<std::mutex> hold(shared_.lock);
    shared_.shown_serial = std::max(shared_.shown_serial, serial);
    if (shared_.shown_awaited != 0 && shared_.shown_serial >= shared_.shown_awaited) wake_program();
}

bool WindowThread::awaited_frame_waiting()
{
    std::lock_guard<std::mutex> hold(shared_.lock);
    return shared_.frame.waiting && shared_.shown_awaited != 0 && shared_.frame.serial >= shared_.shown_awaited;
}

bool WindowThread::frame_waiting()
{
    std::lock_guard<std::mutex> hold(shared_.lock);
    return shared_.frame.waiting;
}

// Moves the waiting commands over to this thread and notes the mode of the
// frame that waits, if one does. The frame itself stays where the PC's side
// copied it: it is converted from there, under the lock.
bool WindowThread::take_work(std::deque<WindowCommand>& commands)
{
    std::lock_guard<std::mutex> hold(shared_.lock);
    commands.swap(shared_.commands);
    if (!shared_.frame.waiting) return false;
    taken_mode_ = shared_.frame.mode_serial;
    return true;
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

// Shows the waiting frame when it belongs to the window's mode; the cost of
// showing it spaces out the next ones. Returns the serial of the frame dealt
// with (shown, or dropped when the window cannot show it), 0 when it is left
// waiting: one of a mode whose window is still to be opened waits for its
// command.
uint64_t WindowThread::show_frame()
{
    Clock::time_point start;
    uint64_t serial = 0;
    bool locked = false;
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        start = Clock::now();  // the cost is the window's own, not a wait for the PC's copy
        Frame& frame = shared_.frame;
        if (!frame.waiting || (frame.mode_serial != mode_serial_ && frame.mode_serial != taken_mode_)) return 0;
        frame.waiting = false;
        serial = frame.serial;
        if (!screen_ready() || shared_.closed || frame.mode_serial != mode_serial_) return serial;
        // The PC's side waits for the lock only when it copies the next frame
        // before this one is converted, which the throttle below makes rare.
        locked = draw_screen(&frame);
    }
    if (locked) unlock_target();
    // The first frame into a new texture or window image first touches
    // their memory: no measure of what later frames cost.
    const bool first = surface_new_;
    surface_new_ = false;
    present();
    const Clock::duration cost = first ? Clock::duration::zero() : Clock::now() - start;
    const Clock::time_point due = start + std::max<Clock::duration>(FRAME_INTERVAL, cost * FRAME_COST_SHARE);
    shared_.frame_due.store(due.time_since_epoch().count(), std::memory_order_relaxed);
    present_due_ = false;
    return serial;
}

// Opens the window for the mode, or gives an open one the mode's first size
// (unless it is full screen).
bool WindowThread::open_window(const std::string& title, bool frame_ready)
{
    if (window_) {
        sdl.SDL_SetWindowTitle(window_, title.c_str());
        name_window(window_, title);
        if (!full_screen_) place_within_desktop();
    } else {
        if (!create_window(title)) return false;
        name_window(window_, title);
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
    texture_ = nullptr;
    surface_new_ = true;
    image_stale_ = true;
    // SDL's software renderer draws into the window's own image: while the
    // window is at the mode's size the screen is converted straight into
    // it, and the texture is made only once the window is scaled.
    SDL_RendererInfo info;
    direct_ = sdl.SDL_GetRendererInfo(renderer_, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0;
    if (!direct_ && !make_texture()) return false;
    // Black until the first frame of the mode comes.
    if (!frame_ready && !ending()) present();
    return true;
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
    direct_ = false;
    renderer_ = nullptr;
    window_ = nullptr;
    display_wait_ = DisplayWait{};
}

// The mode's texture, in the window's own pixel format where it can be:
// opaque pixels are the same in either format, and the window's spares the
// renderer a conversion of every pixel on each present.
bool WindowThread::make_texture()
{
    const PixelLayout& pixels = layout_.pixels;
    const int width = static_cast<int>(std::max<uint32_t>(pixels.width, 1));
    const int height = static_cast<int>(std::max<uint32_t>(pixels.height, 1));
    const bool window_format = sdl.SDL_GetWindowPixelFormat(window_) == SDL_PIXELFORMAT_RGB888;
    const uint32_t format = window_format ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888;
    texture_ = sdl.SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) return false;
    // Its pixels are opaque: copied, not blended.
    sdl.SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    return true;
}

// The window's own image when the screen goes straight into it: no texture
// yet, and the window exactly the mode's size in 32-bit pixels of the
// texture's layout; nullptr otherwise.
SDL_Surface* WindowThread::direct_image()
{
    if (!direct_ || texture_) return nullptr;
    int width = 0, height = 0;
    if (sdl.SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return nullptr;
    const PixelLayout& layout = layout_.pixels;
    if (width != static_cast<int>(layout.width) || height != static_cast<int>(layout.height)) return nullptr;
    SDL_Surface* image = sdl.SDL_GetWindowSurface(window_);
    if (!image || !image->pixels || image->w != width || image->h != height) return nullptr;
    const uint32_t format = image->format->format;
    if (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_ARGB8888) return nullptr;
    return image;
}

// Where the screen's pixels go: the window's own image, or the texture,
// locked (made first once the window is scaled). False: nowhere.
bool WindowThread::lock_target(void*& pixels, int& pitch)
{
    if (!texture_) {
        if (SDL_Surface* image = direct_image()) {
            pixels = image->pixels;
            pitch = image->pitch;
            image_stale_ = false;
            return true;
        }
        if (!direct_ || !make_texture()) return false;
    }
    return sdl.SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0;
}

void WindowThread::unlock_target()
{
    if (texture_) sdl.SDL_UnlockTexture(texture_);
}

// Converts the frame into the target, which it leaves locked for the caller
// to unlock (false: there is none); no frame: black. The frame holds every
// byte of every visible row (zeros past the card's memory), so rows convert
// whole.
bool WindowThread::draw_screen(const Frame* frame)
{
    void* pixels = nullptr;
    int pitch = 0;
    if (!lock_target(pixels, pitch)) return false;
    const PixelLayout& layout = layout_.pixels;
    if (!frame) {
        for (uint32_t y = 0; y < layout.height; ++y)
            std::memset(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch, 0, size_t{layout.width} * 4);
        return true;
    }
    const uint8_t* palette = frame->dac;
    for (int i = 0; i < 256; ++i)
        layout_.dac_argb[i] = 0xFF000000u | uint32_t{widen_dac(palette[3 * i])} << 16 |
                              uint32_t{widen_dac(palette[3 * i + 1])} << 8 | widen_dac(palette[3 * i + 2]);
    for (uint32_t y = 0; y < layout.height; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch);
        converter_(layout_, frame->bytes.data() + size_t{y} * layout.pitch, out, layout.width);
    }
    return true;
}

// The screen drawn again from the latest frame of the window's mode (black
// without one) into a target that has lost it or never had it: the window's
// image made anew, or the texture made once the window is scaled. The frame
// still waits if it did.
void WindowThread::redraw()
{
    bool locked = false;
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        const Frame& frame = shared_.frame;
        const bool ours = frame.serial != 0 && frame.mode_serial == mode_serial_;
        locked = draw_screen(ours ? &frame : nullptr);
    }
    if (locked) unlock_target();
}

// The screen scaled to fit the window as it now is, centred on black.
void WindowThread::present()
{
    if (!screen_ready()) return;
    if (!texture_) {
        // At the mode's size the window's image holds the screen itself.
        if (direct_image()) {
            if (image_stale_) redraw();
            sdl.SDL_RenderPresent(renderer_);
            return;
        }
        redraw();  // into the texture, made now
        if (!texture_) return;
    }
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

void run_window_thread(Shared& shared, const std::string& drivers)
{
    watch_x_errors(&shared);
    {
        WindowThread thread(shared, drivers);
        thread.run();
    }
    watch_x_errors(nullptr);
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.finished = true;
    wake_waiting_program(shared);
}

}  // namespace pc::window
