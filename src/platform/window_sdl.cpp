// The SDL2 window presenter: shows the emulated VESA screen in a desktop
// window and turns the real keyboard into PC key codes.
//
// SDL is loaded only when a window is asked for (a headless run does not
// load it and its many libraries), and the functions used are looked up
// once into one table. All of SDL runs on the presenter's own thread: it
// starts SDL, opens, resizes and closes the window, pumps its events, and
// converts and shows frames. The emulated PC's side only copies the visible
// screen into a shared frame and takes keys from a shared queue, so it does
// not wait on the display server except in a key read that waits, and at
// start-up to learn that there is one: on X11 a bare connection to the
// server answers that, and SDL comes up on its thread while the program
// already runs.
//
// The screen is converted (through the DAC in 8 bpp modes, through the
// mode's masks otherwise) into a streaming texture and shown at the largest
// whole factor that fits the desktop, aspect kept, letterboxed in full
// screen. The converter is chosen once per mode from a table, so the
// per-pixel loops hold no mode tests. Frames are throttled to about 60 a
// second, and fewer when showing one costs more. SDL types stay in this
// file; the machine sees only pc::Presenter.
#include <SDL.h>
#include <dlfcn.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/machine.h"

namespace pc {
namespace {

constexpr const char* SDL_LIBRARY = "libSDL2-2.0.so.0";
constexpr const char* XCB_LIBRARY = "libxcb.so.1";

// ---- SDL, looked up at run time -------------------------------------------

// Every SDL function the presenter calls; the table below has one pointer
// of the function's own type for each.
#define MORVANE_SDL_FUNCTIONS(USE)                                                            \
    USE(SDL_SetHint) USE(SDL_Init) USE(SDL_Quit) USE(SDL_GetError)                            \
    USE(SDL_GetNumVideoDisplays) USE(SDL_GetDisplayBounds) USE(SDL_GetDisplayUsableBounds)    \
    USE(SDL_CreateWindow) USE(SDL_DestroyWindow) USE(SDL_ShowWindow) USE(SDL_HideWindow)      \
    USE(SDL_SetWindowSize) USE(SDL_SetWindowTitle) USE(SDL_GetWindowFlags)                    \
    USE(SDL_SetWindowFullscreen) USE(SDL_GetWindowDisplayIndex) USE(SDL_CreateRenderer)       \
    USE(SDL_DestroyRenderer) USE(SDL_RenderSetLogicalSize) USE(SDL_RenderSetIntegerScale)     \
    USE(SDL_SetRenderDrawColor) USE(SDL_RenderClear) USE(SDL_RenderCopy)                      \
    USE(SDL_RenderPresent) USE(SDL_CreateTexture) USE(SDL_DestroyTexture)                     \
    USE(SDL_LockTexture) USE(SDL_UnlockTexture) USE(SDL_StartTextInput)                       \
    USE(SDL_StopTextInput) USE(SDL_PollEvent) USE(SDL_WaitEventTimeout) USE(SDL_PushEvent)

struct SdlFunctions {
#define MORVANE_SDL_POINTER(name) decltype(&::name) name = nullptr;
    MORVANE_SDL_FUNCTIONS(MORVANE_SDL_POINTER)
#undef MORVANE_SDL_POINTER
};

// Filled once, on the presenter's thread, before it reports its start; the
// PC's side reads it only after that report.
SdlFunctions sdl;

// Loads SDL and looks up the table. The library stays loaded for the rest
// of the process: SDL may leave threads or handlers of its libraries behind.
bool load_sdl(std::string& error)
{
    static bool loaded = false;
    if (loaded) return true;
    void* library = dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error = std::string("SDL2 is not installed (") + SDL_LIBRARY + ")";
        return false;
    }
    const char* missing = nullptr;
#define MORVANE_SDL_LOOKUP(name)                                                    \
    sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(library, #name)); \
    if (!sdl.name && !missing) missing = #name;
    MORVANE_SDL_FUNCTIONS(MORVANE_SDL_LOOKUP)
#undef MORVANE_SDL_LOOKUP
    if (missing) {
        error = std::string("the installed SDL2 (") + SDL_LIBRARY + ") lacks " + missing;
        return false;
    }
    loaded = true;
    return true;
}

// ---- is there an X server? -------------------------------------------------

// A connection to the X server of DISPLAY made with libxcb (what Xlib and
// SDL connect through), looked up at run time. Xlib itself is not used for
// this: it is not safe beside SDL's own Xlib on another thread.
struct DisplayProbe {
    void* connection = nullptr;            // an xcb_connection_t, open
    void (*disconnect)(void*) = nullptr;
};

enum class ProbeResult { answered, refused, unknown };

// Connects to DISPLAY: `answered` (the connection stays open in `probe`
// until SDL has made its own, so that an X server that resets when its last
// client goes does not reset in between), `refused`, or `unknown` when
// libxcb is not there to ask.
ProbeResult probe_x_display(DisplayProbe& probe)
{
    void* library = dlopen(XCB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return ProbeResult::unknown;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(library, "xcb_connect"));
    const auto has_error = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "xcb_disconnect"));
    if (!connect || !has_error || !disconnect) return ProbeResult::unknown;
    void* connection = connect(nullptr, nullptr);
    if (!connection || has_error(connection)) {
        disconnect(connection);
        return ProbeResult::refused;
    }
    probe.connection = connection;
    probe.disconnect = disconnect;
    return ProbeResult::answered;
}

void release_probe(DisplayProbe& probe)
{
    if (probe.connection) probe.disconnect(probe.connection);
    probe.connection = nullptr;
}

// SDL's X11 start switches the process locale for a moment (to open the
// input method). The program's thread keeps the locale it has now as its
// own, so that what it formats or classifies meanwhile is not touched;
// false if no such copy can be made.
bool keep_own_locale()
{
    static const locale_t own = duplocale(LC_GLOBAL_LOCALE);
    return own != locale_t{} && uselocale(own) != locale_t{};
}

// ---- the screen's pixels ----------------------------------------------------

using Clock = std::chrono::steady_clock;

constexpr auto FRAME_INTERVAL = std::chrono::microseconds(16667);  // about 60 a second
// A frame that costs more (a slow X server, a large window) spaces the next
// ones out, so that the window never takes more than about a fifteenth of
// the time the program spends drawing and decoding.
constexpr int FRAME_COST_SHARE = 15;
// A waiting key read wakes this often to see whether a signal came.
constexpr auto KEY_WAIT_SLICE = std::chrono::milliseconds(20);

// One colour field of a pixel: value = (pixel >> shift) & mask, then
// widened to 8 bits by `widen` (bits repeated from the top).
struct Channel {
    uint32_t shift = 0;
    uint64_t mask = 0;
    uint8_t widen[256] = {};
};

// The pixel layout of a mode, filled once at mode_entered.
struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t bytes_per_pixel = 0;
    Channel red, green, blue;
    uint32_t dac_argb[256] = {};  // 8 bpp: the frame's DAC as texture pixels
};

// Converts one screen row of `count` pixels starting at `src` into ARGB.
using RowConverter = void (*)(const Layout& layout, const uint8_t* src, uint32_t* out,
                              uint32_t count);

// Repeats the top `size` bits of an 8-bit value downwards: abcde000 -> abcdeabc.
uint8_t widen_bits(uint32_t value, uint32_t size)
{
    if (size == 0) return 0;
    uint32_t out = (value << (8 - size)) & 0xFF;
    for (uint32_t filled = size; filled < 8; filled *= 2) out |= out >> filled;
    return static_cast<uint8_t>(out);
}

// A field of `size` bits at `position`, as the snapshots read it: fields
// wider than 8 bits keep their top 8, and bits past the 8 bytes read are 0.
Channel make_channel(uint32_t size, uint32_t position)
{
    Channel channel;
    const uint32_t kept = std::min<uint32_t>(size, 8);
    const uint32_t shift = size > 8 ? position + size - 8 : position;
    if (kept == 0 || shift >= 64) return channel;
    channel.shift = shift;
    channel.mask = (1u << kept) - 1;
    for (uint32_t v = 0; v <= channel.mask; ++v) channel.widen[v] = widen_bits(v, kept);
    return channel;
}

// The masks a mode reports, or the default masks of its depth when it reports
// all sizes 0 (an old BIOS).
void choose_channels(const CardMode& mode, Layout& layout)
{
    uint32_t rs = mode.red_size, rp = mode.red_pos;
    uint32_t gs = mode.green_size, gp = mode.green_pos;
    uint32_t bs = mode.blue_size, bp = mode.blue_pos;
    if (rs == 0 && gs == 0 && bs == 0) {
        switch (mode.bpp) {
        case 15: rs = 5; rp = 10; gs = 5; gp = 5; bs = 5; bp = 0; break;
        case 16: rs = 5; rp = 11; gs = 6; gp = 5; bs = 5; bp = 0; break;
        case 24:
        case 32: rs = 8; rp = 16; gs = 8; gp = 8; bs = 8; bp = 0; break;
        default: break;
        }
    }
    layout.red = make_channel(rs, rp);
    layout.green = make_channel(gs, gp);
    layout.blue = make_channel(bs, bp);
}

uint32_t field(const Channel& c, uint64_t pixel)
{
    return c.widen[(pixel >> c.shift) & c.mask];
}

// 8 bpp: each byte through the DAC.
void convert_indexed(const Layout& layout, const uint8_t* src, uint32_t* out, uint32_t count)
{
    for (uint32_t x = 0; x < count; ++x) out[x] = layout.dac_argb[src[x]];
}

// Other depths: the first READ bytes of each pixel (low byte first) read by
// the masks; pixels lie `bytes_per_pixel` apart.
template <int READ>
void convert_fields(const Layout& layout, const uint8_t* src, uint32_t* out, uint32_t count)
{
    const uint32_t step = layout.bytes_per_pixel;
    for (uint32_t x = 0; x < count; ++x, src += step) {
        uint64_t pixel = 0;
        for (int b = 0; b < READ; ++b) pixel |= uint64_t{src[b]} << (8 * b);
        out[x] = 0xFF000000u | field(layout.red, pixel) << 16 | field(layout.green, pixel) << 8 |
                 field(layout.blue, pixel);
    }
}

// A depth of 0 bits shows nothing.
void convert_blank(const Layout&, const uint8_t*, uint32_t* out, uint32_t count)
{
    std::fill(out, out + count, 0xFF000000u);
}

// Field converters by bytes read per pixel (1 to 8; wider pixels read 8).
constexpr RowConverter FIELD_CONVERTERS[9] = {
    convert_blank,       convert_fields<1>, convert_fields<2>, convert_fields<3>, convert_fields<4>,
    convert_fields<5>,   convert_fields<6>, convert_fields<7>, convert_fields<8>,
};

RowConverter choose_row_converter(const CardMode& mode)
{
    if (mode.bpp == 8) return convert_indexed;
    const uint32_t bytes = (mode.bpp + 7u) / 8u;
    return FIELD_CONVERTERS[std::min<uint32_t>(bytes, 8)];
}

// ---- keys -------------------------------------------------------------------

// A non-printing key and what it gives: `code`, or 0 then `code` when
// `extended`; keypad keys count only with Num Lock off.
struct KeyBinding {
    SDL_Keycode key;
    int code;
    bool extended;
    bool keypad_navigation;
};

constexpr KeyBinding KEY_BINDINGS[] = {
    {SDLK_RETURN, 13, false, false},    {SDLK_KP_ENTER, 13, false, false},
    {SDLK_RETURN2, 13, false, false},   {SDLK_ESCAPE, 27, false, false},
    {SDLK_SPACE, 32, false, false},     {SDLK_TAB, 9, false, false},
    {SDLK_BACKSPACE, 8, false, false},  {SDLK_UP, 72, true, false},
    {SDLK_LEFT, 75, true, false},       {SDLK_RIGHT, 77, true, false},
    {SDLK_DOWN, 80, true, false},       {SDLK_HOME, 71, true, false},
    {SDLK_END, 79, true, false},        {SDLK_PAGEUP, 73, true, false},
    {SDLK_PAGEDOWN, 81, true, false},   {SDLK_INSERT, 82, true, false},
    {SDLK_DELETE, 83, true, false},     {SDLK_F1, 59, true, false},
    {SDLK_F2, 60, true, false},         {SDLK_F3, 61, true, false},
    {SDLK_F4, 62, true, false},         {SDLK_F5, 63, true, false},
    {SDLK_F6, 64, true, false},         {SDLK_F7, 65, true, false},
    {SDLK_F8, 66, true, false},         {SDLK_F9, 67, true, false},
    {SDLK_F10, 68, true, false},        {SDLK_KP_8, 72, true, true},
    {SDLK_KP_4, 75, true, true},        {SDLK_KP_6, 77, true, true},
    {SDLK_KP_2, 80, true, true},        {SDLK_KP_7, 71, true, true},
    {SDLK_KP_1, 79, true, true},        {SDLK_KP_9, 73, true, true},
    {SDLK_KP_3, 81, true, true},        {SDLK_KP_0, 82, true, true},
    {SDLK_KP_PERIOD, 83, true, true},
};

const KeyBinding* find_binding(SDL_Keycode key, Uint16 mods)
{
    for (const KeyBinding& binding : KEY_BINDINGS) {
        if (binding.key != key) continue;
        if (binding.keypad_navigation && (mods & KMOD_NUM)) return nullptr;  // a digit: text
        return &binding;
    }
    return nullptr;
}

bool is_enter(SDL_Keycode key)
{
    return key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_RETURN2;
}

// ---- the window's title ---------------------------------------------------

// "Morvane - <file name> - mode 112h 640x480x24".
std::string window_title(const ScreenMode& screen)
{
    const CardMode& mode = *screen.mode;
    char tail[64];
    std::snprintf(tail, sizeof tail, "mode %03Xh %ux%ux%u", static_cast<unsigned>(screen.number),
                  unsigned{mode.width}, unsigned{mode.height}, unsigned{mode.bpp});
    // The picture's own name, without the directories on the command line.
    std::string file = current_config().window_title;
    file.erase(0, file.find_last_of('/') + 1);
    std::string title = "Morvane - ";
    if (!file.empty()) title += file + " - ";
    return title + tail;
}

// ---- what the two threads share ---------------------------------------------

// The screen of one moment: the visible bytes of video memory (rows `pitch`
// apart; bytes past the card's memory are zeros) and the DAC.
struct Frame {
    uint64_t serial = 0;       // 0: no frame
    uint64_t mode_serial = 0;  // the mode it was copied in
    std::vector<uint8_t> bytes;
    uint8_t dac[768] = {};
};

// Opening (or resizing) the window for a mode, or closing it, in the order
// the PC asked.
struct WindowCommand {
    bool open = false;
    uint64_t mode_serial = 0;
    Layout layout;
    RowConverter converter = convert_blank;
    std::string title;
};

// Everything the threads hand each other; the plain fields only under `lock`.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;  // for the PC's side: start-up, keys, frames shown
    // From the PC's side.
    std::deque<WindowCommand> commands;
    Frame frame;                      // the latest frame not yet taken
    bool quit = false;
    // From the presenter's thread.
    bool loaded = false;              // SDL's library loaded, or failed to (see start_error)
    bool started = false;             // SDL_Init done, or failed (see start_error)
    std::string start_error;          // empty while all went well
    bool start_unwatched = false;     // the program runs on: the thread reports a failed start
    DisplayProbe probe;               // released once SDL has its own connection
    bool wakeable = false;            // SDL is up: SDL_PushEvent wakes the thread
    std::deque<int> keys;
    uint64_t shown_serial = 0;        // the last frame dealt with
    std::atomic<bool> closed{false};
    std::atomic<size_t> key_count{0};
    // Steady-clock ticks before which the thread wants no new frame.
    std::atomic<Clock::rep> frame_due{0};
};

// ---- the presenter's thread -------------------------------------------------

// The SDL side: owns the window and runs on its own thread, from SDL_Init
// to SDL_Quit. It reads only `Shared` and the frames copied into it.
class WindowThread {
public:
    WindowThread(Shared& shared, std::string drivers) : shared_(shared), drivers_(std::move(drivers)) {}
    void run();

private:
    bool start_sdl(std::string& error);
    void serve();
    bool take_work(std::deque<WindowCommand>& commands, bool& quit);
    void carry_out(WindowCommand& command);
    void show_frame();
    bool open_window(const std::string& title);
    void close_window();
    uint32_t whole_factor(uint32_t width, uint32_t height) const;
    void draw_screen();
    void present();
    void handle_event(const SDL_Event& event);
    void handle_key(const SDL_KeyboardEvent& key);
    void handle_text(const char* text);
    void deliver(const int* codes, size_t count);
    void toggle_full_screen();
    void mark_closed();

    Shared& shared_;
    const std::string drivers_;  // SDL_VIDEODRIVER hint, empty: the user's own
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    Layout layout_;
    RowConverter converter_ = convert_blank;
    uint64_t mode_serial_ = 0;  // the mode the window shows, 0: none
    Frame frame_;               // the frame being shown, swapped out of `shared_`
};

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
        shared_.wakeable = up;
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
    close_window();
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.wakeable = false;
    }
    sdl.SDL_Quit();
}

bool WindowThread::start_sdl(std::string& error)
{
    // Ctrl+C in the terminal keeps its usual meaning instead of becoming a
    // window close; pixels are scaled by plain repetition.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The screen is one streamed texture scaled by a whole factor: SDL's own
    // software path does that without a GL context, whose set-up on a
    // desktop without a GPU costs more than decoding a photograph. A user's
    // SDL_RENDER_DRIVER or SDL_FRAMEBUFFER_ACCELERATION still wins.
    sdl.SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!drivers_.empty()) sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers_.c_str());
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0 || sdl.SDL_GetNumVideoDisplays() < 1) {
        error = sdl.SDL_GetError();
        if (error.empty()) error = "no video display";
        sdl.SDL_Quit();
        return false;
    }
    return true;
}

// Carries out the PC's commands and frames as they come, and the desktop's
// events in between, until the PC's side lets go.
void WindowThread::serve()
{
    std::deque<WindowCommand> commands;
    for (;;) {
        bool quit = false;
        const bool frame_taken = take_work(commands, quit);
        // A program that has ended before SDL came up has nothing left to
        // show: no window is opened only to be closed again.
        if (!quit)
            for (WindowCommand& command : commands) carry_out(command);
        commands.clear();
        if (frame_taken && !quit) {
            show_frame();
            {
                std::lock_guard<std::mutex> hold(shared_.lock);
                shared_.shown_serial = std::max(shared_.shown_serial, frame_.serial);
            }
            shared_.changed.notify_all();
        }
        if (quit) return;
        // The PC's side pushes an event with each command and frame, which
        // ends this wait; the time-out is only a safety net.
        SDL_Event event;
        if (sdl.SDL_WaitEventTimeout(&event, 100)) {
            handle_event(event);
            while (sdl.SDL_PollEvent(&event)) handle_event(event);
        }
    }
}

// Moves the waiting commands and the latest frame over to this thread.
bool WindowThread::take_work(std::deque<WindowCommand>& commands, bool& quit)
{
    std::lock_guard<std::mutex> hold(shared_.lock);
    commands.swap(shared_.commands);
    quit = shared_.quit;
    if (shared_.frame.serial == 0) return false;
    // The frame's buffer goes back for the next copy.
    std::swap(frame_, shared_.frame);
    shared_.frame.serial = 0;
    return true;
}

void WindowThread::carry_out(WindowCommand& command)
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
    if (!open_window(command.title)) {
        std::fprintf(stderr, "morvane: cannot show the window: %s\n", sdl.SDL_GetError());
        close_window();
        mark_closed();
    }
}

// Shows the frame just taken when it belongs to the window's mode; the cost
// of showing it spaces out the next ones.
void WindowThread::show_frame()
{
    if (!texture_ || shared_.closed || frame_.mode_serial != mode_serial_) return;
    const Clock::time_point start = Clock::now();
    draw_screen();
    present();
    const Clock::duration cost = Clock::now() - start;
    const Clock::time_point due = start + std::max<Clock::duration>(FRAME_INTERVAL, cost * FRAME_COST_SHARE);
    shared_.frame_due.store(due.time_since_epoch().count(), std::memory_order_relaxed);
}

bool WindowThread::open_window(const std::string& title)
{
    const uint32_t width = std::max<uint32_t>(layout_.width, 1);
    const uint32_t height = std::max<uint32_t>(layout_.height, 1);
    const uint32_t factor = whole_factor(width, height);
    const int w = static_cast<int>(width * factor), h = static_cast<int>(height * factor);
    if (window_) {
        if (!(sdl.SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) sdl.SDL_SetWindowSize(window_, w, h);
        sdl.SDL_SetWindowTitle(window_, title.c_str());
    } else {
        // Shown only once the renderer is there: making the renderer may
        // replace the window by one of another visual.
        window_ = sdl.SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                       h, SDL_WINDOW_HIDDEN);
        if (!window_) return false;
        renderer_ = sdl.SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = sdl.SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return false;
        sdl.SDL_ShowWindow(window_);
        sdl.SDL_StartTextInput();
    }
    if (texture_) sdl.SDL_DestroyTexture(texture_);
    texture_ = sdl.SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     static_cast<int>(width), static_cast<int>(height));
    if (!texture_) return false;
    // Whole-factor scaling with black bars when the window is not a multiple.
    sdl.SDL_RenderSetLogicalSize(renderer_, static_cast<int>(width), static_cast<int>(height));
    sdl.SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    // Black until the first frame of the mode comes.
    present();
    return true;
}

void WindowThread::close_window()
{
    if (texture_) sdl.SDL_DestroyTexture(texture_);
    if (renderer_) sdl.SDL_DestroyRenderer(renderer_);
    if (window_) {
        sdl.SDL_StopTextInput();
        sdl.SDL_DestroyWindow(window_);
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

// The largest whole factor at which the screen fits the desktop; at least 1.
uint32_t WindowThread::whole_factor(uint32_t width, uint32_t height) const
{
    const int display = window_ ? std::max(sdl.SDL_GetWindowDisplayIndex(window_), 0) : 0;
    SDL_Rect bounds;
    if (sdl.SDL_GetDisplayUsableBounds(display, &bounds) != 0 &&
        sdl.SDL_GetDisplayBounds(display, &bounds) != 0)
        return 1;
    const uint32_t across = static_cast<uint32_t>(std::max(bounds.w, 0)) / width;
    const uint32_t down = static_cast<uint32_t>(std::max(bounds.h, 0)) / height;
    return std::max<uint32_t>(std::min(across, down), 1);
}

// Converts the frame into the texture. The frame holds every byte of every
// visible row (zeros past the card's memory), so rows convert whole.
void WindowThread::draw_screen()
{
    void* pixels = nullptr;
    int texture_pitch = 0;
    if (sdl.SDL_LockTexture(texture_, nullptr, &pixels, &texture_pitch) != 0) return;
    const uint8_t* palette = frame_.dac;
    for (int i = 0; i < 256; ++i) {
        layout_.dac_argb[i] = 0xFF000000u | uint32_t{widen_bits(palette[3 * i] & 0x3F, 6)} << 16 |
                              uint32_t{widen_bits(palette[3 * i + 1] & 0x3F, 6)} << 8 |
                              widen_bits(palette[3 * i + 2] & 0x3F, 6);
    }
    for (uint32_t y = 0; y < layout_.height; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                                    static_cast<size_t>(y) * texture_pitch);
        converter_(layout_, frame_.bytes.data() + size_t{y} * layout_.pitch, out, layout_.width);
    }
    sdl.SDL_UnlockTexture(texture_);
}

void WindowThread::present()
{
    sdl.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl.SDL_RenderClear(renderer_);
    sdl.SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    sdl.SDL_RenderPresent(renderer_);
}

void WindowThread::handle_event(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: mark_closed(); break;
    case SDL_KEYDOWN: handle_key(event.key); break;
    case SDL_TEXTINPUT: handle_text(event.text.text); break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) mark_closed();
        else if (texture_ && !shared_.closed &&
                 (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                  event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            present();
        break;
    default: break;  // the PC's wake-ups among them
    }
}

// Non-printing keys; printable characters arrive as text, with shift and the
// keyboard layout already applied.
void WindowThread::handle_key(const SDL_KeyboardEvent& key)
{
    const SDL_Keycode sym = key.keysym.sym;
    const Uint16 mods = key.keysym.mod;
    if (is_enter(sym) && (mods & KMOD_ALT)) {
        if (!key.repeat) toggle_full_screen();
        return;  // never reaches the program
    }
    const KeyBinding* binding = find_binding(sym, mods);
    if (!binding) return;
    if (binding->extended) {
        const int codes[2] = {0, binding->code};
        deliver(codes, 2);  // together: the scan code waits as soon as the 0 does
    } else {
        const int code = is_enter(sym) && (mods & KMOD_CTRL) ? 10 : binding->code;  // 10: line feed
        deliver(&code, 1);
    }
}

// Printable ASCII characters give their code; space comes as a key (so that
// Ctrl+Space still gives 32), other characters have no code here.
void WindowThread::handle_text(const char* text)
{
    int codes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    size_t count = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
         *c && count < SDL_TEXTINPUTEVENT_TEXT_SIZE; ++c) {
        if (*c > 32 && *c < 127) codes[count++] = *c;
    }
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
}

void WindowThread::toggle_full_screen()
{
    if (!window_) return;
    const bool full = sdl.SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
    sdl.SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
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
    if (window_) sdl.SDL_HideWindow(window_);
}

// ---- the PC's side ----------------------------------------------------------

class WindowPresenter final : public Presenter {
public:
    explicit WindowPresenter(std::string drivers, DisplayProbe probe)
        : window_thread_(shared_, std::move(drivers))
    {
        shared_.probe = probe;
    }
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;
    ~WindowPresenter() override;

    bool start(bool wait_for_sdl, std::string& error);
    void mode_entered() override;
    void mode_left() override;
    void refresh(bool force) override;
    int next_key(bool wait) override;
    bool closed() const override { return shared_.closed; }

private:
    void post(WindowCommand command);
    void copy_frame();
    void wake_thread();

    Shared shared_;
    WindowThread window_thread_;
    std::thread thread_;
    bool window_wanted_ = false;   // a VESA mode is in force
    Layout layout_;                // of that mode
    size_t frame_bytes_ = 0;       // bytes of its visible rows
    uint64_t mode_serial_ = 0;
    uint64_t frame_serial_ = 0;    // the last frame copied
    Clock::time_point next_copy_{};
};

// Starts the thread with every signal blocked, so that SIGINT and SIGTERM
// keep coming to the program's thread, and waits until SDL's library is
// loaded and, with `wait_for_sdl`, until SDL is up or failed.
bool WindowPresenter::start(bool wait_for_sdl, std::string& error)
{
    if (!wait_for_sdl && !keep_own_locale()) wait_for_sdl = true;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        thread_ = std::thread([this] { window_thread_.run(); });
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        error = "cannot start the window's thread";
        return false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::unique_lock<std::mutex> hold(shared_.lock);
    shared_.changed.wait(hold, [&] { return wait_for_sdl ? shared_.started : shared_.loaded; });
    error = shared_.start_error;
    if (!error.empty()) return false;
    shared_.start_unwatched = !shared_.started;
    return true;
}

// The thread closes the window, stops SDL and ends; the process may be on
// its way out through exit(), which waits here until it has.
WindowPresenter::~WindowPresenter()
{
    {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.quit = true;
        wake_thread();
    }
    if (thread_.joinable()) thread_.join();
    release_probe(shared_.probe);  // when the thread never got to it
}

// Opens the window for the new mode, or resizes it when one is already open.
void WindowPresenter::mode_entered()
{
    const ScreenMode screen = screen_mode();
    if (!screen.vesa || !screen.mode) return;
    const CardMode& mode = *screen.mode;
    WindowCommand command;
    command.open = true;
    command.mode_serial = ++mode_serial_;
    command.layout.width = mode.width;
    command.layout.height = mode.height;
    command.layout.pitch = mode.pitch;
    command.layout.bytes_per_pixel = (mode.bpp + 7u) / 8u;
    choose_channels(mode, command.layout);
    command.converter = choose_row_converter(mode);
    command.title = window_title(screen);
    layout_ = command.layout;
    // Every byte the converter reads: whole rows `pitch` apart, the last one
    // `width` pixels long.
    const uint64_t step = std::max<uint32_t>(layout_.bytes_per_pixel, 1);
    frame_bytes_ = layout_.height == 0 ? 0
                                       : static_cast<size_t>(uint64_t{layout_.height - 1} * layout_.pitch +
                                                             uint64_t{layout_.width} * step);
    window_wanted_ = true;
    post(std::move(command));
    next_copy_ = Clock::time_point{};
    refresh(true);
}

void WindowPresenter::mode_left()
{
    window_wanted_ = false;
    post(WindowCommand{});
}

void WindowPresenter::post(WindowCommand command)
{
    std::lock_guard<std::mutex> hold(shared_.lock);
    shared_.commands.push_back(std::move(command));
    wake_thread();
}

// Unless forced, a frame goes over only when one is due: one clock read
// otherwise. The thread's own pace (a slow server) can push the next one out.
void WindowPresenter::refresh(bool force)
{
    if (!window_wanted_ || closed()) return;
    const Clock::time_point now = Clock::now();
    if (!force) {
        if (now < next_copy_) return;
        const Clock::time_point due{Clock::duration{shared_.frame_due.load(std::memory_order_relaxed)}};
        if (now < due) {
            next_copy_ = due;
            return;
        }
    }
    next_copy_ = now + FRAME_INTERVAL;
    copy_frame();
}

// Copies the visible rows and the DAC into the shared frame, replacing one
// the thread has not taken yet.
void WindowPresenter::copy_frame()
{
    const uint8_t* memory = video_memory();
    const size_t size = video_memory_size();
    std::lock_guard<std::mutex> hold(shared_.lock);
    Frame& frame = shared_.frame;
    frame.bytes.resize(frame_bytes_);
    const size_t copied = std::min(frame_bytes_, size);
    if (copied) std::memcpy(frame.bytes.data(), memory, copied);
    // Pixels that run past the card's memory read as zeros.
    std::fill(frame.bytes.begin() + static_cast<std::ptrdiff_t>(copied), frame.bytes.end(), uint8_t{0});
    std::memcpy(frame.dac, dac(), sizeof frame.dac);
    frame.serial = ++frame_serial_;
    frame.mode_serial = mode_serial_;
    wake_thread();
}

// Called with the lock held: SDL's event wait ends at a pushed event.
void WindowPresenter::wake_thread()
{
    if (!shared_.wakeable) return;
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    sdl.SDL_PushEvent(&event);
}

int WindowPresenter::next_key(bool wait)
{
    // Polls come once per drawn row: an atomic read when nothing was typed.
    if (!wait && shared_.key_count.load(std::memory_order_acquire) == 0) return -1;
    std::unique_lock<std::mutex> hold(shared_.lock);
    if (wait && window_wanted_) {
        // Returns only once the screen drawn before this read is on show, so
        // that the user (or a test) sees what the program waits on.
        while (!shared_.closed && !interrupt_requested() &&
               (shared_.keys.empty() || shared_.shown_serial < frame_serial_))
            shared_.changed.wait_for(hold, KEY_WAIT_SLICE);
    }
    if (shared_.closed || shared_.keys.empty()) return -1;
    const int code = shared_.keys.front();
    shared_.keys.pop_front();
    shared_.key_count.store(shared_.keys.size(), std::memory_order_release);
    return code;
}

}  // namespace

std::unique_ptr<Presenter> make_window_presenter(std::string& error)
{
    // Only the desktops named by the environment are tried: otherwise SDL
    // falls back to the console or to its drivers without a screen. A user
    // who sets SDL_VIDEODRIVER gets that driver.
    std::string drivers;
    DisplayProbe probe;
    // Without an answer from the X server, SDL_Init's own result decides
    // (another driver may still work).
    bool wait_for_sdl = true;
    if (!std::getenv("SDL_VIDEODRIVER")) {
        const char* display = std::getenv("DISPLAY");
        const bool x11 = display != nullptr;
        const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
        if (!x11 && !wayland) {
            error = "no display available (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return nullptr;
        }
        drivers = x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland";
        if (x11) {
            const ProbeResult result = probe_x_display(probe);
            if (result == ProbeResult::refused && !wayland) {
                error = std::string("cannot connect to the X display \"") + display + "\"";
                return nullptr;
            }
            wait_for_sdl = result != ProbeResult::answered;
        }
    }
    auto presenter = std::make_unique<WindowPresenter>(std::move(drivers), probe);
    if (!presenter->start(wait_for_sdl, error)) return nullptr;
    return presenter;
}

}  // namespace pc
