// The SDL2 window presenter: shows the emulated VESA screen in a desktop
// window and turns the real keyboard into PC key codes.
//
// The screen is converted from video memory (through the DAC in 8 bpp modes,
// through the mode's masks otherwise) into a streaming texture and shown at
// the largest whole factor that fits the desktop, aspect kept, letterboxed in
// full screen. The converter is chosen once per mode from a table, so the
// per-pixel loops hold no mode tests. Drawing is throttled to about 60 frames
// a second so that decoding and redraws are not slowed by the window. SDL
// types stay in this file; the machine sees only pc::Presenter.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "platform/machine.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto FRAME_INTERVAL = std::chrono::microseconds(16667);  // about 60 a second
// A frame that costs more (a slow X server, a large window) spaces the next
// ones out, so that the window never takes more than about a fifteenth of
// the time the program spends drawing and decoding.
constexpr int FRAME_COST_SHARE = 15;
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(1);       // event pumps while polling
constexpr int WAIT_SLICE_MS = 100;  // a waiting key read wakes this often to re-check
constexpr uint32_t MAX_PIXEL_BYTES = 32;  // (255 + 7) / 8

// One colour field of a pixel: value = (pixel >> shift) & mask, then
// widened to 8 bits by `widen` (bits repeated from the top).
struct Channel {
    uint32_t shift = 0;
    uint64_t mask = 0;
    uint8_t widen[256] = {};
};

// The pixel layout of the mode in force, filled once at mode_entered.
struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    uint32_t bytes_per_pixel = 0;
    Channel red, green, blue;
    uint32_t dac_argb[256] = {};  // 8 bpp: the DAC as texture pixels, reloaded each frame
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

class WindowPresenter final : public Presenter {
public:
    WindowPresenter() = default;
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;
    ~WindowPresenter() override
    {
        close_window();
        SDL_Quit();
    }

    void mode_entered() override;
    void mode_left() override;
    void refresh(bool force) override;
    int next_key(bool wait) override;
    bool closed() const override { return closed_; }

private:
    bool open_window(uint32_t width, uint32_t height, const std::string& title);
    void close_window();
    uint32_t whole_factor(uint32_t width, uint32_t height) const;
    void draw_screen();
    void present();
    void pump_events();
    void handle_event(const SDL_Event& event);
    void handle_key(const SDL_KeyboardEvent& key);
    void handle_text(const char* text);
    void toggle_full_screen();
    void mark_closed();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    Layout layout_;
    RowConverter converter_ = convert_blank;
    bool closed_ = false;
    std::deque<int> keys_;
    Clock::time_point next_frame_{};
    Clock::time_point next_poll_{};
};

// Opens the window for the new mode, or resizes it when one is already open.
void WindowPresenter::mode_entered()
{
    const ScreenMode screen = screen_mode();
    if (!screen.vesa || !screen.mode) return;
    const CardMode& mode = *screen.mode;
    layout_.width = mode.width;
    layout_.height = mode.height;
    layout_.pitch = mode.pitch;
    layout_.bytes_per_pixel = (mode.bpp + 7u) / 8u;
    choose_channels(mode, layout_);
    converter_ = choose_row_converter(mode);
    if (closed_) return;  // the user has closed it: the program is on its way out
    if (!open_window(std::max<uint32_t>(mode.width, 1), std::max<uint32_t>(mode.height, 1),
                     window_title(screen))) {
        std::fprintf(stderr, "morvane: cannot show the window: %s\n", SDL_GetError());
        close_window();
        mark_closed();
        return;
    }
    next_frame_ = Clock::time_point{};
    refresh(true);
}

void WindowPresenter::mode_left()
{
    close_window();
}

bool WindowPresenter::open_window(uint32_t width, uint32_t height, const std::string& title)
{
    const uint32_t factor = whole_factor(width, height);
    const int w = static_cast<int>(width * factor), h = static_cast<int>(height * factor);
    if (window_) {
        if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) SDL_SetWindowSize(window_, w, h);
        SDL_SetWindowTitle(window_, title.c_str());
    } else {
        // Shown only once the renderer is there: making the renderer may
        // replace the window by one of another visual.
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_HIDDEN);
        if (!window_) return false;
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return false;
        SDL_ShowWindow(window_);
        SDL_StartTextInput();
    }
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 static_cast<int>(width), static_cast<int>(height));
    if (!texture_) return false;
    // Whole-factor scaling with black bars when the window is not a multiple.
    SDL_RenderSetLogicalSize(renderer_, static_cast<int>(width), static_cast<int>(height));
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    return true;
}

void WindowPresenter::close_window()
{
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
        SDL_StopTextInput();
        SDL_DestroyWindow(window_);
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
}

// The largest whole factor at which the screen fits the desktop; at least 1.
uint32_t WindowPresenter::whole_factor(uint32_t width, uint32_t height) const
{
    const int display = window_ ? std::max(SDL_GetWindowDisplayIndex(window_), 0) : 0;
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(display, &bounds) != 0 &&
        SDL_GetDisplayBounds(display, &bounds) != 0)
        return 1;
    const uint32_t across = static_cast<uint32_t>(std::max(bounds.w, 0)) / width;
    const uint32_t down = static_cast<uint32_t>(std::max(bounds.h, 0)) / height;
    return std::max<uint32_t>(std::min(across, down), 1);
}

// Converts the visible area of video memory into the texture.
void WindowPresenter::draw_screen()
{
    void* pixels = nullptr;
    int texture_pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &texture_pitch) != 0) return;
    const uint8_t* palette = dac();
    for (int i = 0; i < 256; ++i) {
        layout_.dac_argb[i] = 0xFF000000u | uint32_t{widen_bits(palette[3 * i] & 0x3F, 6)} << 16 |
                              uint32_t{widen_bits(palette[3 * i + 1] & 0x3F, 6)} << 8 |
                              widen_bits(palette[3 * i + 2] & 0x3F, 6);
    }
    const uint8_t* memory = video_memory();
    const uint64_t size = video_memory_size();
    const uint64_t step = std::max<uint32_t>(layout_.bytes_per_pixel, 1);
    for (uint32_t y = 0; y < layout_.height; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                                    static_cast<size_t>(y) * texture_pitch);
        const uint64_t start = uint64_t{y} * layout_.pitch;
        const uint64_t room = start < size ? (size - start) / step : 0;
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(layout_.width, room));
        if (count) converter_(layout_, memory + start, out, count);
        // Pixels that run past the card's memory read as zeros.
        for (uint32_t x = count; x < layout_.width; ++x) {
            uint8_t blank[MAX_PIXEL_BYTES] = {};
            const uint64_t at = start + x * step;
            if (at < size) std::memcpy(blank, memory + at, std::min<uint64_t>(size - at, step));
            converter_(layout_, blank, out + x, 1);
        }
    }
    SDL_UnlockTexture(texture_);
}

void WindowPresenter::present()
{
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

void WindowPresenter::refresh(bool force)
{
    const Clock::time_point now = Clock::now();
    if (!force && now < next_frame_) return;
    pump_events();
    if (!texture_ || closed_) {
        next_frame_ = now + FRAME_INTERVAL;
        return;
    }
    draw_screen();
    present();
    const Clock::duration cost = Clock::now() - now;
    next_frame_ = now + std::max<Clock::duration>(FRAME_INTERVAL, cost * FRAME_COST_SHARE);
}

int WindowPresenter::next_key(bool wait)
{
    if (keys_.empty() && !closed_) {
        if (!wait) {
            // Polls come once per drawn row: pump at most once a millisecond,
            // and let the polls keep the picture fresh while decoding.
            const Clock::time_point now = Clock::now();
            if (now >= next_poll_) {
                next_poll_ = now + POLL_INTERVAL;
                pump_events();
            }
            refresh(false);
        } else if (window_) {
            // The machine draws before a waiting read; this only catches up.
            refresh(false);
            while (keys_.empty() && !closed_ && !interrupt_requested()) {
                SDL_Event event;
                if (SDL_WaitEventTimeout(&event, WAIT_SLICE_MS)) handle_event(event);
            }
        }
    }
    if (closed_ || keys_.empty()) return -1;
    const int code = keys_.front();
    keys_.pop_front();
    return code;
}

void WindowPresenter::pump_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event);
}

void WindowPresenter::handle_event(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: mark_closed(); break;
    case SDL_KEYDOWN: handle_key(event.key); break;
    case SDL_TEXTINPUT: handle_text(event.text.text); break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) mark_closed();
        else if (texture_ && !closed_ &&
                 (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                  event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            present();
        break;
    default: break;
    }
}

// Non-printing keys; printable characters arrive as text, with shift and the
// keyboard layout already applied.
void WindowPresenter::handle_key(const SDL_KeyboardEvent& key)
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
        keys_.push_back(0);
        keys_.push_back(binding->code);
    } else if (is_enter(sym) && (mods & KMOD_CTRL)) {
        keys_.push_back(10);  // line feed
    } else {
        keys_.push_back(binding->code);
    }
}

// Printable ASCII characters give their code; space comes as a key (so that
// Ctrl+Space still gives 32), other characters have no code here.
void WindowPresenter::handle_text(const char* text)
{
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c > 32 && *c < 127) keys_.push_back(*c);
    }
}

void WindowPresenter::toggle_full_screen()
{
    if (!window_) return;
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// The user closed the window: hide it at once; the machine ends the program.
void WindowPresenter::mark_closed()
{
    closed_ = true;
    keys_.clear();
    if (window_) SDL_HideWindow(window_);
}

}  // namespace

std::unique_ptr<Presenter> make_window_presenter(std::string& error)
{
    // Ctrl+C in the terminal keeps its usual meaning instead of becoming a
    // window close; pixels are scaled by plain repetition.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The screen is one streamed texture scaled by a whole factor: SDL's own
    // software path does that without a GL context, whose set-up on a
    // desktop without a GPU costs more than decoding a photograph. A user's
    // SDL_RENDER_DRIVER or SDL_FRAMEBUFFER_ACCELERATION still wins.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only the desktops named by the environment are tried: otherwise SDL
    // falls back to the console or to its drivers without a screen. A user
    // who sets SDL_VIDEODRIVER gets that driver.
    if (!SDL_getenv("SDL_VIDEODRIVER")) {
        const bool x11 = SDL_getenv("DISPLAY") != nullptr;
        const bool wayland = SDL_getenv("WAYLAND_DISPLAY") != nullptr;
        if (!x11 && !wayland) {
            error = "no display available (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return nullptr;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || SDL_GetNumVideoDisplays() < 1) {
        error = SDL_GetError();
        SDL_Quit();
        return nullptr;
    }
    return std::make_unique<WindowPresenter>();
}

}  // namespace pc
