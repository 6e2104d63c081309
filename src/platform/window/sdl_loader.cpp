// Loading SDL for the window, and asking the X server whether it is there.
//
// SDL is loaded only when a window is asked for, so that a headless run
// does not load it and its many libraries; the functions used are looked up
// once into one table.

#include "platform/window/sdl_loader.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/window/large_blocks.h"

namespace pc::window {
namespace {

constexpr const char* SDL_LIBRARY = "libSDL2-2.0.so.0";
constexpr const char* XCB_LIBRARY = "libxcb.so.1";
constexpr const char* XLIB_LIBRARY = "libX11.so.6";  // as SDL's X11 driver loads it

// Looked up apart from the table: its declaration brings in Xlib's, which
// stay in this file.
decltype(&SDL_GetWindowWMInfo) get_window_wm_info = nullptr;

}  // namespace

SdlFunctions sdl;

const char* users_video_drivers()
{
    const char* drivers = std::getenv("SDL_VIDEODRIVER");
    return drivers && *drivers ? drivers : nullptr;
}

void ask_for_video_drivers(const char* drivers)
{
    sdl.SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers, SDL_HINT_OVERRIDE);
}

// The library stays loaded for the rest of the process: SDL may leave
// threads or handlers of its libraries behind.
bool load_sdl(std::string& error)
{
    static bool loaded = false;
    if (loaded) return true;
    void* library = dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Only SDL's own library not there is "not installed"; anything else
        // (no descriptor left, no memory, a broken file, a library it needs
        // missing) is told as the loader told it.
        const char* reason = dlerror();
        const std::string own = std::string(SDL_LIBRARY) + ": ";
        if (!reason ||
            (std::strncmp(reason, own.c_str(), own.size()) == 0 && std::strstr(reason, std::strerror(ENOENT))))
            error = std::string("SDL2 is not installed (") + SDL_LIBRARY + ")";
        else error = std::string("SDL2 (") + SDL_LIBRARY + ") cannot be loaded: " + reason;
        return false;
    }
    const char* missing = nullptr;
#define MORVANE_SDL_LOOKUP(name)                                            \
    sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(library, #name)); \
    if (!sdl.name && !missing) missing = #name;
    MORVANE_SDL_FUNCTIONS(MORVANE_SDL_LOOKUP)
#undef MORVANE_SDL_LOOKUP
    if (missing) {
        error = std::string("the installed SDL2 (") + SDL_LIBRARY + ") lacks " + missing;
        return false;
    }
    get_window_wm_info = reinterpret_cast<decltype(get_window_wm_info)>(dlsym(library, "SDL_GetWindowWMInfo"));
    give_sdl_large_blocks();  // before SDL's first block
    loaded = true;
    return true;
}

// Xlib itself is not used for this: it is not safe beside SDL's own Xlib
// on another thread.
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

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// The Xlib calls asked of SDL's own connection, looked up in the Xlib that
// SDL has loaded, with the window's display and its X window.
struct XlibReach {
    ::Display* display = nullptr;
    ::Window window = None;
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XGetWindowProperty) get_property = nullptr;
    decltype(&XFree) free_data = nullptr;
    decltype(&XQueryTree) query_tree = nullptr;
    decltype(&XSendEvent) send_event = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XGetWindowAttributes) get_attributes = nullptr;
    decltype(&XQueryKeymap) query_keymap = nullptr;
    decltype(&XCheckIfEvent) check_if_event = nullptr;
    decltype(&XChangeProperty) change_property = nullptr;
};

bool reach_xlib(SDL_Window* window, XlibReach& x)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!get_window_wm_info || !get_window_wm_info(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    void* library = dlopen(XLIB_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!library) return false;
    x.display = info.info.x11.display;
    x.window = info.info.x11.window;
    x.intern_atom = reinterpret_cast<decltype(x.intern_atom)>(dlsym(library, "XInternAtom"));
    x.get_property = reinterpret_cast<decltype(x.get_property)>(dlsym(library, "XGetWindowProperty"));
    x.free_data = reinterpret_cast<decltype(x.free_data)>(dlsym(library, "XFree"));
    x.query_tree = reinterpret_cast<decltype(x.query_tree)>(dlsym(library, "XQueryTree"));
    x.send_event = reinterpret_cast<decltype(x.send_event)>(dlsym(library, "XSendEvent"));
    x.flush = reinterpret_cast<decltype(x.flush)>(dlsym(library, "XFlush"));
    x.get_attributes = reinterpret_cast<decltype(x.get_attributes)>(dlsym(library, "XGetWindowAttributes"));
    x.query_keymap = reinterpret_cast<decltype(x.query_keymap)>(dlsym(library, "XQueryKeymap"));
    x.check_if_event = reinterpret_cast<decltype(x.check_if_event)>(dlsym(library, "XCheckIfEvent"));
    x.change_property = reinterpret_cast<decltype(x.change_property)>(dlsym(library, "XChangeProperty"));
    return x.intern_atom && x.get_property && x.free_data && x.query_tree && x.send_event && x.flush &&
           x.get_attributes && x.query_keymap && x.check_if_event && x.change_property;
}

// The 32-bit items of `property` on `window`; false when it is not there.
bool read_property(const XlibReach& x, ::Window window, Atom property, Atom type, long most,
                   std::vector<unsigned long>& items)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        x.get_property(x.display, window, property, 0, most, False, type, &actual, &format, &count, &after, &data);
    const bool found = status == Success && data && actual != None && format == 32;
    items.clear();
    if (found)
        items.assign(reinterpret_cast<const unsigned long*>(data),
                     reinterpret_cast<const unsigned long*>(data) + count);
    if (data) x.free_data(data);
    return found;
}

}  // namespace
#endif

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// `title` (UTF-8) in ISO Latin-1, the encoding of a STRING property; a
// character beyond it as "?".
std::string latin1(const std::string& title)
{
    std::string out;
    for (size_t at = 0; at < title.size();) {
        const unsigned char lead = static_cast<unsigned char>(title[at]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (length == 1) out += static_cast<char>(lead);
        else if (length == 2 && at + 1 < title.size() && lead <= 0xC3)
            out += static_cast<char>((lead & 0x03) << 6 | (static_cast<unsigned char>(title[at + 1]) & 0x3F));
        else out += '?';
        at += length;
    }
    return out;
}

void set_text_property(const XlibReach& x, const char* name, Atom type, const std::string& text)
{
    const Atom property = x.intern_atom(x.display, name, False);
    x.change_property(x.display, x.window, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace
#endif

void name_window(SDL_Window* window, const std::string& title)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    XlibReach x;
    if (!reach_xlib(window, x)) return;
    const Atom utf8 = x.intern_atom(x.display, "UTF8_STRING", False);
    set_text_property(x, "_NET_WM_NAME", utf8, title);
    set_text_property(x, "_NET_WM_ICON_NAME", utf8, title);
    const Atom string = x.intern_atom(x.display, "STRING", False);
    set_text_property(x, "WM_NAME", string, latin1(title));
    set_text_property(x, "WM_ICON_NAME", string, latin1(title));
    x.flush(x.display);
#else
    (void)window;
    (void)title;
#endif
}

// An EWMH window manager names its check window on the root window. Asked
// through SDL's own connection, on SDL's thread.
bool window_manager_present(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    XlibReach x;
    if (!reach_xlib(window, x)) return true;
    const Atom check = x.intern_atom(x.display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;  // no window manager has run on this server
    std::vector<unsigned long> items;
    if (!read_property(x, DefaultRootWindow(x.display), check, XA_WINDOW, 1, items) || items.size() != 1) return false;
    const ::Window check_window = static_cast<::Window>(items[0]);
    if (check_window == None) return false;
    // A window manager that has gone leaves the name behind, not the window;
    // the window is looked for among the root's children, as asking the
    // window itself would be an X error when it is gone.
    ::Window root = None, parent = None, *children = nullptr;
    unsigned int child_count = 0;
    if (!x.query_tree(x.display, DefaultRootWindow(x.display), &root, &parent, &children, &child_count)) return true;
    bool present = false;
    for (unsigned int i = 0; i < child_count && !present; ++i) present = children[i] == check_window;
    if (children) x.free_data(children);
    return present;
#else
    (void)window;
    return true;
#endif
}

bool request_frame_size(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    XlibReach x;
    if (!reach_xlib(window, x)) return false;
    const Atom supported = x.intern_atom(x.display, "_NET_SUPPORTED", True);
    const Atom request = x.intern_atom(x.display, "_NET_REQUEST_FRAME_EXTENTS", True);
    if (supported == None || request == None) return false;
    // Only a window manager that lists the request answers it.
    std::vector<unsigned long> listed;
    if (!read_property(x, DefaultRootWindow(x.display), supported, XA_ATOM, 4096, listed)) return false;
    if (std::find(listed.begin(), listed.end(), request) == listed.end()) return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = x.window;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    x.send_event(x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &event);
    x.flush(x.display);
    return true;
#else
    (void)window;
    return false;
#endif
}

bool frame_size_told(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    XlibReach x;
    if (!reach_xlib(window, x)) return true;
    const Atom extents = x.intern_atom(x.display, "_NET_FRAME_EXTENTS", True);
    std::vector<unsigned long> sizes;
    return extents == None || read_property(x, x.window, extents, XA_CARDINAL, 4, sizes);
#else
    (void)window;
    return true;
#endif
}

bool frame_size_known(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    XlibReach x;
    if (!reach_xlib(window, x)) return false;
    if (!window_manager_present(window)) return true;
    const Atom extents = x.intern_atom(x.display, "_NET_FRAME_EXTENTS", True);
    std::vector<unsigned long> sizes;
    return extents != None && read_property(x, x.window, extents, XA_CARDINAL, 4, sizes);
#else
    (void)window;
    return false;
#endif
}

// A window that is gone answers with an error, which the thread's own
// handler takes.
bool window_still_there(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    XlibReach x;
    if (!reach_xlib(window, x)) return true;
    XWindowAttributes attributes;
    return x.get_attributes(x.display, x.window, &attributes) != 0;
#else
    (void)window;
    return true;
#endif
}

void note_desktop_event(const SDL_SysWMmsg& message, FocusKeys& keys)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (message.subsystem != SDL_SYSWM_X11) return;
    const XEvent& event = message.msg.x11.event;
    switch (event.type) {
    case KeymapNotify: {
        // Sent right after the window gets the focus or the pointer.
        unsigned char keymap[DESKTOP_KEYS / 8];
        static_assert(sizeof keymap == sizeof event.xkeymap.key_vector);
        std::memcpy(keymap, event.xkeymap.key_vector, sizeof keymap);
        keys_down_at_focus(keys, keymap);
        break;
    }
    case KeyPress: desktop_key_pressed(keys, event.xkey.keycode); break;
    case KeyRelease: desktop_key_released(keys, event.xkey.keycode); break;
    default: break;
    }
#else
    (void)message;
    (void)keys;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Notes the key presses waiting in Xlib's queue, taking none.
Bool note_waiting_press(::Display*, XEvent* event, XPointer keymap)
{
    if (event->type == KeyPress && event->xkey.keycode < DESKTOP_KEYS)
        reinterpret_cast<unsigned char*>(keymap)[event->xkey.keycode / 8] |=
            static_cast<unsigned char>(1u << (event->xkey.keycode % 8));
    return False;
}

}  // namespace
#endif

void look_again_at_keys_down(SDL_Window* window, FocusKeys& keys)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    XlibReach x;
    char keymap[DESKTOP_KEYS / 8] = {};
    if (!reach_xlib(window, x) || !x.query_keymap(x.display, keymap)) {
        keys.looks_due = 0;
        return;
    }
    // A key pressed just now, its press read meanwhile but not yet handed
    // on, is no held one.
    unsigned char waiting[DESKTOP_KEYS / 8] = {};
    XEvent event;
    x.check_if_event(x.display, &event, note_waiting_press, reinterpret_cast<XPointer>(waiting));
    unsigned char down[DESKTOP_KEYS / 8];
    for (size_t i = 0; i < sizeof down; ++i)
        down[i] = static_cast<unsigned char>(static_cast<unsigned char>(keymap[i]) & ~waiting[i]);
    keys_down_soon_after_focus(keys, down);
#else
    (void)window;
    keys.looks_due = 0;
#endif
}

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib, as SDL has loaded it: a wait on the connection's handle tells only
// of what the X server has still to send.
struct XlibWaitCalls {
    decltype(&XFlush) flush = nullptr;
    decltype(&XEventsQueued) events_queued = nullptr;
};
XlibWaitCalls xlib_wait;

bool load_xlib_wait_calls()
{
    void* library = dlopen(XLIB_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!library) return false;
    xlib_wait.flush = reinterpret_cast<decltype(xlib_wait.flush)>(dlsym(library, "XFlush"));
    xlib_wait.events_queued = reinterpret_cast<decltype(xlib_wait.events_queued)>(dlsym(library, "XEventsQueued"));
    return xlib_wait.flush && xlib_wait.events_queued;
}

// The requests made since SDL's last look (a present, a move) must have
// gone out, or the server would never answer them; and an event that the
// answer to a request read into Xlib's queue since then is SDL's to take
// first.
bool x_wait_ready(void* display)
{
    ::Display* x = static_cast<::Display*>(display);
    xlib_wait.flush(x);
    return xlib_wait.events_queued(x, QueuedAlready) == 0;
}
void x_wait_over(void*, bool) {}
#endif

// libwayland-client, as SDL's Wayland driver has loaded it: a wait on the
// connection's handle must be announced, so that the events read meanwhile
// go to their queues, and the requests made so far must have gone out.
constexpr const char* WAYLAND_LIBRARY = "libwayland-client.so.0";

struct WaylandCalls {
    int (*get_fd)(void*) = nullptr;
    int (*prepare_read)(void*) = nullptr;
    int (*read_events)(void*) = nullptr;
    void (*cancel_read)(void*) = nullptr;
    int (*flush)(void*) = nullptr;
    int (*get_error)(void*) = nullptr;  // optional: without it a failed connection is not told
};
WaylandCalls wayland;

bool load_wayland_calls()
{
    void* library = dlopen(WAYLAND_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!library) return false;
    wayland.get_fd = reinterpret_cast<decltype(wayland.get_fd)>(dlsym(library, "wl_display_get_fd"));
    wayland.prepare_read = reinterpret_cast<decltype(wayland.prepare_read)>(dlsym(library, "wl_display_prepare_read"));
    wayland.read_events = reinterpret_cast<decltype(wayland.read_events)>(dlsym(library, "wl_display_read_events"));
    wayland.cancel_read = reinterpret_cast<decltype(wayland.cancel_read)>(dlsym(library, "wl_display_cancel_read"));
    wayland.flush = reinterpret_cast<decltype(wayland.flush)>(dlsym(library, "wl_display_flush"));
    wayland.get_error = reinterpret_cast<decltype(wayland.get_error)>(dlsym(library, "wl_display_get_error"));
    return wayland.get_fd && wayland.prepare_read && wayland.read_events && wayland.cancel_read && wayland.flush;
}

// Events already in the queue are SDL's to dispatch first.
bool wayland_wait_ready(void* display)
{
    if (wayland.prepare_read(display) != 0) return false;
    wayland.flush(display);
    return true;
}

void wayland_wait_over(void* display, bool readable)
{
    if (readable) wayland.read_events(display);
    else wayland.cancel_read(display);
}

// The compositor gone (quit, killed) or the connection broken otherwise.
bool wayland_failed(void* display) { return wayland.get_error(display) != 0; }

}  // namespace

DisplayWait display_wait(SDL_Window* window)
{
    DisplayWait wait;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !get_window_wm_info || !get_window_wm_info(window, &info)) return wait;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display && load_xlib_wait_calls()) {
        wait.display = info.info.x11.display;
        wait.handle = ConnectionNumber(info.info.x11.display);
        wait.screen_saver_looks = true;
        wait.prepare = x_wait_ready;
        wait.finish = x_wait_over;
    }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display && load_wayland_calls()) {
        wait.display = info.info.wl.display;
        wait.handle = wayland.get_fd(wait.display);
        wait.repeats_here = true;
        wait.prepare = wayland_wait_ready;
        wait.finish = wayland_wait_over;
        if (wayland.get_error) wait.failed = wayland_failed;
    }
#endif
    return wait;
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {
void (*x_error_seen)() = nullptr;
void (*x_connection_lost)() = nullptr;

int on_x_error(::Display*, XErrorEvent*)
{
    x_error_seen();
    return 0;
}

int on_x_io_error(::Display*)
{
    x_connection_lost();
    return 0;
}
}  // namespace
#endif

bool take_over_x_errors(void (*on_error)(), void (*on_lost)())
{
#if defined(SDL_VIDEO_DRIVER_X11)
    void* library = dlopen(XLIB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    const auto set_error = reinterpret_cast<decltype(&XSetErrorHandler)>(dlsym(library, "XSetErrorHandler"));
    const auto set_io_error = reinterpret_cast<decltype(&XSetIOErrorHandler)>(dlsym(library, "XSetIOErrorHandler"));
    if (!set_error || !set_io_error) return false;
    x_error_seen = on_error;
    x_connection_lost = on_lost;
    set_error(on_x_error);
    set_io_error(on_x_io_error);
    return true;
#else
    (void)on_error;
    (void)on_lost;
    return false;
#endif
}

// What the program formats or classifies meanwhile is not touched.
bool keep_own_locale()
{
    static const locale_t own = duplocale(LC_GLOBAL_LOCALE);
    return own != locale_t{} && uselocale(own) != locale_t{};
}

}  // namespace pc::window
