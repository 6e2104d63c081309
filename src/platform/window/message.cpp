// The desktop's message window: a small window of the program's own,
// drawn through SDL with a font of its own, so that it shows wherever SDL
// has a driver (X11, Wayland) and looks the same on each.
//
// It is shown by a process of its own: the program's binary started again
// under MESSAGE_WINDOW_PROGRAM, with the text on its standard input. The
// program's own SDL may still hold the screen's window and its connection
// to the display, which a child that only forked would share. The process
// leads a process group of its own: a stop signal to the program ends that
// group first, and the process ends itself when the program goes in any
// other way (SIGKILL too).

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/focus_keys.h"
#include "platform/machine.h"
#include "platform/window/message_font.h"
#include "platform/window/sdl_loader.h"

namespace pc {
namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// Sent to the window's process when the program goes without a word.
constexpr int PROGRAM_GONE = SIGTERM;
constexpr char OWN_BINARY[] = "/proc/self/exe";

// The group that shows the window, 0 while there is none. Written before
// the stop signals are let in and after they are held back again.
volatile sig_atomic_t window_group = 0;

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : STOP_SIGNALS) sigaddset(&set, sig);
    return set;
}

// A stop signal that the program was started with ignored stays ignored.
void set_stop_handlers(void (*handler)(int), struct sigaction* previous)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        struct sigaction now = {};
        sigaction(STOP_SIGNALS[i], nullptr, &now);
        if (previous) previous[i] = now;
        if (now.sa_handler != SIG_IGN) sigaction(STOP_SIGNALS[i], &action, nullptr);
    }
}

// In the program: the window goes, then the program, by the signal it got.
void end_window_then_program(int sig)
{
    if (window_group > 0) kill(-window_group, SIGKILL);
    signal(sig, SIG_DFL);
    raise(sig);
}

const char* kind_name(MessageKind kind)
{
    return kind == MessageKind::information ? "information" : kind == MessageKind::warning ? "warning" : "error";
}

// The child's part between fork and exec, where only calls that are safe
// after a fork of a process with threads are made.
[[noreturn]] void start_window_process(pid_t program, int text, char* const* arguments)
{
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, PROGRAM_GONE);
    if (getppid() != program) _exit(1);  // it went before the line above
    dup2(text, 0);
    const sigset_t stop = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    execv(OWN_BINARY, arguments);
    _exit(1);
}

void write_all(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

bool show_message_window(const std::string& title, const std::string& text, MessageKind kind)
{
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
    std::string kind_argument = kind_name(kind), title_argument = title;
    std::string name = MESSAGE_WINDOW_PROGRAM;
    char* const arguments[] = {name.data(), kind_argument.data(), title_argument.data(), nullptr};
    // Held back until the group is there to be ended with the program.
    const sigset_t stop = stop_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stop, &before);
    struct sigaction previous[std::size(STOP_SIGNALS)];
    set_stop_handlers(end_window_then_program, previous);
    const pid_t program = getpid();
    const pid_t child = fork();
    if (child == 0) start_window_process(program, pipe_ends[0], arguments);
    close(pipe_ends[0]);
    int status = 1 << 8;
    if (child > 0) {
        setpgid(child, child);  // here as well, so that the group is there whichever runs first
        window_group = child;
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        write_all(pipe_ends[1], text);
        close(pipe_ends[1]);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        window_group = 0;
    } else {
        close(pipe_ends[1]);
    }
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) sigaction(STOP_SIGNALS[i], &previous[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- the window's own process ----

namespace window {

const MessageGlyph& message_glyph(char32_t code)
{
    const MessageGlyph* end = MESSAGE_GLYPHS + MESSAGE_GLYPH_COUNT;
    const MessageGlyph* found =
        std::lower_bound(MESSAGE_GLYPHS, end, code, [](const MessageGlyph& g, char32_t c) { return g.code < c; });
    if (found != end && found->code == code) return *found;
    return message_glyph(U'\uFFFD');
}

unsigned glyph_row(const MessageGlyph& glyph, int row)
{
    unsigned bits = 0;
    for (int i = 0; i < 4; ++i) {
        const char digit = glyph.rows[row * 4 + i];
        bits = bits << 4 | static_cast<unsigned>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
    }
    return bits;
}

}  // namespace window

namespace {

using window::sdl;

constexpr int MARGIN = 16;  // pixels at scale 1, around the text and the button
constexpr int STRIPE = 6;   // the kind's colour down the left edge
constexpr int BUTTON_WIDTH = 88;
constexpr int BUTTON_HEIGHT = 30;
constexpr int MIN_COLUMNS = 24;
// What the window manager's frame may take beside the window.
constexpr int FRAME_ROOM_X = 40;
constexpr int FRAME_ROOM_Y = 80;
constexpr uint32_t BACKGROUND = 0xFFF2F2F2;
constexpr uint32_t INK = 0xFF1E1E1E;
constexpr uint32_t BUTTON_FACE = 0xFFDCDCDC;
constexpr uint32_t BUTTON_EDGE = 0xFF6E6E6E;

struct KindLook {
    const char* name;
    uint32_t stripe;
};
// clang-format off
constexpr KindLook KIND_LOOKS[] = {
    {"information", 0xFF3A6EA5},
    {"warning",     0xFFD08A00},
    {"error",       0xFFB02A2A},
};
// clang-format on

struct MessageLayout {
    std::vector<std::string> lines;
    int scale = 1;
    int width = 0, height = 0;  // the window's inside
};

struct Canvas {
    std::vector<uint32_t> pixels;  // ARGB
    int width = 0, height = 0;

    void fill(int x, int y, int w, int h, uint32_t colour)
    {
        for (int row = std::max(y, 0); row < std::min(y + h, height); ++row)
            std::fill(pixels.begin() + row * width + std::max(x, 0),
                      pixels.begin() + row * width + std::min(x + w, width), colour);
    }
};

// The next character of valid UTF-8 text.
char32_t next_character(const std::string& text, size_t& at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t code = lead & (0x3F >> extra);
    for (int i = 0; i < extra && at < text.size(); ++i)
        code = code << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
    return code;
}

size_t character_count(const std::string& text)
{
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++count) next_character(text, at);
    return count;
}

void draw_text(Canvas& canvas, const std::string& text, int x, int y, int scale, uint32_t colour)
{
    for (size_t at = 0; at < text.size(); x += window::GLYPH_WIDTH * scale) {
        const window::MessageGlyph& glyph = window::message_glyph(next_character(text, at));
        for (int row = 0; row < window::GLYPH_HEIGHT; ++row) {
            const unsigned bits = window::glyph_row(glyph, row);
            for (int column = 0; column < window::GLYPH_WIDTH; ++column)
                if (bits & (0x8000u >> column)) canvas.fill(x + column * scale, y + row * scale, scale, scale, colour);
        }
    }
}

// The text laid out to fit the usable part of the screen, frame included,
// at a scale that keeps the letters readable on a large screen.
MessageLayout lay_out(const std::string& text, const SDL_Rect& usable)
{
    MessageLayout layout;
    layout.scale = std::clamp(usable.h / 1000, 1, 4);
    const int s = layout.scale;
    const int columns =
        std::max(MIN_COLUMNS, (usable.w - FRAME_ROOM_X - (2 * MARGIN + STRIPE) * s) / (window::GLYPH_WIDTH * s));
    const int rows =
        std::max(1, (usable.h - FRAME_ROOM_Y - (3 * MARGIN + BUTTON_HEIGHT) * s) / (window::GLYPH_HEIGHT * s));
    layout.lines = message_window_lines(text, static_cast<size_t>(columns), static_cast<size_t>(rows));
    size_t widest = 0;
    for (const std::string& line : layout.lines) widest = std::max(widest, character_count(line));
    const int text_width = static_cast<int>(widest) * window::GLYPH_WIDTH * s;
    layout.width = std::max(text_width, (BUTTON_WIDTH + 200) * s) + (2 * MARGIN + STRIPE) * s;
    layout.height = (3 * MARGIN + BUTTON_HEIGHT) * s + static_cast<int>(layout.lines.size()) * window::GLYPH_HEIGHT * s;
    return layout;
}

SDL_Rect button_of(const MessageLayout& layout, int width, int height)
{
    const int s = layout.scale;
    return {width - (MARGIN + BUTTON_WIDTH) * s, height - (MARGIN + BUTTON_HEIGHT) * s, BUTTON_WIDTH * s,
            BUTTON_HEIGHT * s};
}

// The window's inside as it is now, drawn and shown.
void draw(SDL_Window* window, const MessageLayout& layout, uint32_t stripe, bool pressed)
{
    SDL_Surface* surface = sdl.SDL_GetWindowSurface(window);
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    const int s = layout.scale;
    Canvas canvas{std::vector<uint32_t>(static_cast<size_t>(surface->w) * surface->h, BACKGROUND), surface->w,
                  surface->h};
    canvas.fill(0, 0, STRIPE * s, canvas.height, stripe);
    for (size_t i = 0; i < layout.lines.size(); ++i)
        draw_text(canvas, layout.lines[i], (STRIPE + MARGIN) * s,
                  MARGIN * s + static_cast<int>(i) * window::GLYPH_HEIGHT * s, s, INK);
    const SDL_Rect button = button_of(layout, canvas.width, canvas.height);
    canvas.fill(button.x, button.y, button.w, button.h, BUTTON_EDGE);
    canvas.fill(button.x + s, button.y + s, button.w - 2 * s, button.h - 2 * s, pressed ? BUTTON_EDGE : BUTTON_FACE);
    draw_text(canvas, "OK", button.x + (button.w - 2 * window::GLYPH_WIDTH * s) / 2,
              button.y + (button.h - window::GLYPH_HEIGHT * s) / 2, s, pressed ? BACKGROUND : INK);
    sdl.SDL_ConvertPixels(canvas.width, canvas.height, SDL_PIXELFORMAT_ARGB8888, canvas.pixels.data(), canvas.width * 4,
                          surface->format->format, surface->pixels, surface->pitch);
    sdl.SDL_UpdateWindowSurface(window);
}

bool inside(const SDL_Rect& rect, int x, int y)
{
    return x >= rect.x && y >= rect.y && x < rect.x + rect.w && y < rect.y + rect.h;
}

// The keys that dismiss the window, as its button would be pressed.
bool dismisses(SDL_Scancode key)
{
    return key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER || key == SDL_SCANCODE_ESCAPE ||
           key == SDL_SCANCODE_SPACE;
}

std::string read_standard_input()
{
    std::string text;
    char block[4096];
    for (;;) {
        const ssize_t n = read(0, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(block, static_cast<size_t>(n));
    }
}

bool start_sdl()
{
    std::string error;
    if (!window::load_sdl(error)) return false;
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A Wayland session's own window where there is one, as the desktop's
    // other windows are; a user's SDL_VIDEODRIVER wins.
    if (!window::users_video_drivers()) {
        const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr, x11 = std::getenv("DISPLAY") != nullptr;
        if (!wayland && !x11) return false;
        window::ask_for_video_drivers(wayland ? "wayland,x11" : "x11");
    }
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0 || sdl.SDL_GetNumVideoDisplays() < 1) return false;
    // On X11 the window's pixels go to the server as they are, without a
    // GL context for so small a window; Wayland's SDL has no other way.
    const char* driver = sdl.SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    sdl.SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

struct Dismissal {
    FocusKeys keys;
    bool pressed = false;  // the button, by the mouse
};

// One event of the window's; true when it dismisses the window. A key
// counts only when it is pressed while the window has the focus: one held
// since before (whose repeats the desktop goes on sending) does not, until
// let go.
bool dismissed_by(SDL_Window* window, const MessageLayout& layout, uint32_t stripe, const SDL_Event& event,
                  Dismissal& state)
{
    switch (event.type) {
    case SDL_QUIT: return true;
    case SDL_SYSWMEVENT:
        if (event.syswm.msg) window::note_desktop_event(*event.syswm.msg, state.keys);
        return false;
    case SDL_KEYDOWN:
        return take_key_event(state.keys, static_cast<unsigned>(event.key.keysym.scancode), event.key.repeat != 0) &&
               !event.key.repeat && dismisses(event.key.keysym.scancode);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int width = 0, height = 0;
        sdl.SDL_GetWindowSize(window, &width, &height);
        const bool on_button = event.button.button == SDL_BUTTON_LEFT &&
                               inside(button_of(layout, width, height), event.button.x, event.button.y);
        if (event.type == SDL_MOUSEBUTTONUP && state.pressed && on_button) return true;
        state.pressed = event.type == SDL_MOUSEBUTTONDOWN && on_button;
        draw(window, layout, stripe, state.pressed);
        return false;
    }
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) window_focus_gained(state.keys);
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            draw(window, layout, stripe, state.pressed);
        return false;
    default: return false;
    }
}

// Until the user dismisses the window. Every event waiting is handled
// before the desktop is asked again which keys are down after the focus
// (in short waits while it is to be asked), so that a key pressed just now
// is not taken for one held through the focus.
void wait_for_dismissal(SDL_Window* window, const MessageLayout& layout, uint32_t stripe)
{
    Dismissal state;
    SDL_Event event;
    for (;;) {
        if (sdl.SDL_WaitEventTimeout(&event, state.keys.looks_due > 0 ? 10 : 1000)) {
            if (dismissed_by(window, layout, stripe, event, state)) return;
            while (sdl.SDL_PollEvent(&event))
                if (dismissed_by(window, layout, stripe, event, state)) return;
        }
        if (state.keys.looks_due > 0) window::look_again_at_keys_down(window, state.keys);
    }
}

}  // namespace

void serve_message_window(const char* kind, const char* title)
{
    // Started through /proc/self/exe, the process would be listed as "exe"
    // (ps, top); the kernel keeps 15 bytes of the name.
    prctl(PR_SET_NAME, MESSAGE_WINDOW_PROGRAM);
    const std::string text = read_standard_input();
    uint32_t stripe = KIND_LOOKS[2].stripe;
    for (const KindLook& look : KIND_LOOKS)
        if (std::strcmp(look.name, kind) == 0) stripe = look.stripe;
    if (!start_sdl()) _exit(1);
    SDL_Rect usable{0, 0, 1024, 768};
    if (sdl.SDL_GetDisplayUsableBounds(0, &usable) != 0) sdl.SDL_GetDisplayBounds(0, &usable);
    const MessageLayout layout = lay_out(text, usable);
    SDL_Window* window =
        sdl.SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, layout.width, layout.height, 0);
    if (!window) _exit(1);
    // Of one size: a tiling compositor (sway) floats such a window, as a
    // dialog, instead of giving it the whole output.
    sdl.SDL_SetWindowMinimumSize(window, layout.width, layout.height);
    sdl.SDL_SetWindowMaximumSize(window, layout.width, layout.height);
    sdl.SDL_RaiseWindow(window);
    draw(window, layout, stripe, false);
    wait_for_dismissal(window, layout, stripe);
    // The display server takes the window away with the connection.
    _exit(0);
}

}  // namespace pc
