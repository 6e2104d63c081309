// SDL for the window presenter, loaded at run time: the table of the SDL
// functions the window calls, and the probe that asks the X server whether
// it is there before SDL comes up. Internal to the window's files; SDL types
// go no further.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/focus_keys.h"

struct SDL_SysWMmsg;

namespace pc::window {

// Every SDL function the window calls; the table below has one pointer of
// the function's own type for each.
// clang-format off
#define MORVANE_SDL_FUNCTIONS(USE)                                                            \
    USE(SDL_SetHint) USE(SDL_Init) USE(SDL_Quit) USE(SDL_GetError)                            \
    USE(SDL_GetNumVideoDisplays) USE(SDL_GetDisplayBounds) USE(SDL_GetDisplayUsableBounds)    \
    USE(SDL_CreateWindow) USE(SDL_DestroyWindow) USE(SDL_ShowWindow) USE(SDL_HideWindow)      \
    USE(SDL_SetWindowSize) USE(SDL_GetWindowSize) USE(SDL_SetWindowPosition)                  \
    USE(SDL_GetWindowPosition) USE(SDL_GetWindowBordersSize) USE(SDL_SetWindowTitle)          \
    USE(SDL_GetWindowFlags) USE(SDL_SetWindowFullscreen) USE(SDL_GetWindowDisplayIndex)       \
    USE(SDL_GetWindowPixelFormat) USE(SDL_SetHintWithPriority)                                \
    USE(SDL_CreateRenderer) USE(SDL_DestroyRenderer) USE(SDL_GetRendererOutputSize)           \
    USE(SDL_SetRenderDrawColor) USE(SDL_RenderClear) USE(SDL_RenderCopy)                      \
    USE(SDL_RenderPresent) USE(SDL_GetRendererInfo) USE(SDL_CreateTexture) USE(SDL_DestroyTexture)                     \
    USE(SDL_SetTextureScaleMode) USE(SDL_SetTextureBlendMode) USE(SDL_LockTexture) USE(SDL_UnlockTexture)                  \
    USE(SDL_StartTextInput) USE(SDL_StopTextInput) USE(SDL_PollEvent) USE(SDL_PumpEvents)     \
    USE(SDL_EventState) USE(SDL_GetCurrentVideoDriver) USE(SDL_MaximizeWindow) USE(SDL_RestoreWindow)     \
    USE(SDL_WaitEventTimeout) USE(SDL_RaiseWindow) USE(SDL_GetWindowSurface) USE(SDL_UpdateWindowSurface)  \
    USE(SDL_ConvertPixels) USE(SDL_SetWindowMinimumSize) USE(SDL_SetWindowMaximumSize)         \
    USE(SDL_HasEvents) USE(SDL_IsScreenSaverEnabled) USE(SDL_SetMemoryFunctions)
// clang-format on

struct SdlFunctions {
#define MORVANE_SDL_POINTER(name) decltype(&::name) name = nullptr;
    MORVANE_SDL_FUNCTIONS(MORVANE_SDL_POINTER)
#undef MORVANE_SDL_POINTER
};

// Filled once, on the presenter's thread, before it reports its start; the
// PC's side reads it only after that report.
extern SdlFunctions sdl;

// Loads SDL and looks up the table; false with `error` set when SDL is not
// installed or lacks a function.
bool load_sdl(std::string& error);

// The user's own SDL_VIDEODRIVER, nullptr when it is unset or empty: an
// empty one names no driver, and SDL would take it for "its own order",
// X11 first, before the program's choice.
const char* users_video_drivers();

// Has SDL try `drivers` in that order, over an empty SDL_VIDEODRIVER too
// (SDL takes the environment's value before a hint of normal priority).
void ask_for_video_drivers(const char* drivers);

// A connection to the X server of DISPLAY made with libxcb (what Xlib and
// SDL connect through).
struct DisplayProbe {
    void* connection = nullptr;  // an xcb_connection_t, open
    void (*disconnect)(void*) = nullptr;
};

enum class ProbeResult { answered, refused, unknown };

// Connects to DISPLAY: `answered` (the connection stays open in `probe`
// until SDL has made its own, so that an X server that resets when its last
// client goes does not reset in between), `refused`, or `unknown` when
// libxcb is not there to ask.
ProbeResult probe_x_display(DisplayProbe& probe);
void release_probe(DisplayProbe& probe);

// Whether a window manager looks after `window`: on X11 one that says so
// on the root window; other desktops always have one. Without it the window
// itself must take the whole screen for full screen.
bool window_manager_present(SDL_Window* window);

// Asks the window manager to tell the size of the frame it will put around
// `window` before the window is shown (EWMH's frame extents request): SDL
// learns it from the events that follow. False when no X11 window manager
// that takes the request is there.
bool request_frame_size(SDL_Window* window);

// True once the window manager has told the frame's size (a frame of no
// size included), or when there is no way to ask.
bool frame_size_told(SDL_Window* window);

// Whether the frame around `window` is known: on X11 none without a window
// manager, else once it has told the frame's size. False elsewhere: SDL
// cannot learn a Wayland compositor's frame.
bool frame_size_known(SDL_Window* window);

// Names `window` by `title`, valid UTF-8: on X11 the EWMH name as
// UTF8_STRING, which window managers show as it is, and the ICCCM name in
// ISO Latin-1 for those that know no other (SDL leaves the first unset and
// writes UTF-8 into the second in a C locale). Other desktops take SDL's
// title as UTF-8 already.
void name_window(SDL_Window* window, const std::string& title);

// False once another client has destroyed `window` on the X server (as
// `xdotool windowclose` does); true where that cannot be asked.
bool window_still_there(SDL_Window* window);

// The desktop's own word on the keyboard, as SDL passes it on in a system
// event: on X11 the keys down when the window gets the focus, and each key
// press and release. Other desktops send a window no key that was down
// before its focus, and tell nothing here.
void note_desktop_event(const SDL_SysWMmsg& message, FocusKeys& keys);

// A look at the keys down now, soon after the focus (see
// keys_down_soon_after_focus); on X11 only, where the desktop can be asked.
void look_again_at_keys_down(SDL_Window* window, FocusKeys& keys);

// How the thread waits for the next event of `window`'s display beside its
// other work: on the handle of the display connection the events come on,
// with what the connection's library asks before and after such a wait.
struct DisplayWait {
    int handle = -1;            // -1: none to wait on (events looked for in slices)
    bool repeats_here = false;  // held keys repeat in this process, as SDL looks for events
    // SDL keeps the screen saver off by telling the desktop of activity
    // every so often as it looks for events (X11's; Wayland's inhibit holds).
    bool screen_saver_looks = false;
    void* display = nullptr;  // the connection, for the two below
    // Before the wait: false when events have already come in (no wait then).
    bool (*prepare)(void* display) = nullptr;
    // After it: whether the handle had something to read.
    void (*finish)(void* display, bool readable) = nullptr;
    // Whether the connection has failed for good (Wayland's; X11's loss is
    // met inside Xlib). nullptr: cannot be told.
    bool (*failed)(void* display) = nullptr;
};

// Chosen once for the window by its driver: X11's and Wayland's connections
// can be waited on; others cannot.
DisplayWait display_wait(SDL_Window* window);

// Xlib's own answers to an X protocol error and to a lost connection end
// the process from the thread that meets them, the presenter's, beside the
// program's own run. These take their place: `on_error` for a protocol
// error, `on_lost` for a lost connection (Xlib ends the process when it
// returns). Both run on the thread that meets the error, inside Xlib, and
// must not call Xlib. Called before SDL comes up (SDL's own handler passes
// errors on to the one it found) and again after it, in case it set its
// own. False without libX11.
bool take_over_x_errors(void (*on_error)(), void (*on_lost)());

// SDL's X11 start switches the process locale for a moment (to open the
// input method). The program's thread keeps the locale it has now as its
// own; false if no such copy can be made.
bool keep_own_locale();

}  // namespace pc::window
