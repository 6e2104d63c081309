// Loading SDL for the window, and asking the X server whether it is there.
//
// SDL is loaded only when a window is asked for, so that a headless run
// does not load it and its many libraries; the functions used are looked up
// once into one table.

#include "platform/window_sdl_loader.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <locale.h>

#include <cstring>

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

// The library stays loaded for the rest of the process: SDL may leave
// threads or handlers of its libraries behind.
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

// An EWMH window manager names its check window on the root window. Asked
// through SDL's own connection, on SDL's thread.
bool window_manager_present(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!get_window_wm_info || !get_window_wm_info(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    void* library = dlopen(XLIB_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!library) return true;
    const auto intern_atom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(library, "XInternAtom"));
    const auto get_property = reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(library, "XGetWindowProperty"));
    const auto free_data = reinterpret_cast<decltype(&XFree)>(dlsym(library, "XFree"));
    const auto query_tree = reinterpret_cast<decltype(&XQueryTree)>(dlsym(library, "XQueryTree"));
    if (!intern_atom || !get_property || !free_data || !query_tree) return true;
    ::Display* display = info.info.x11.display;
    const Atom check = intern_atom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;  // no window manager has run on this server
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = get_property(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                    &count, &after, &data);
    ::Window check_window = None;
    if (status == Success && data && count == 1 && format == 32)
        check_window = static_cast<::Window>(*reinterpret_cast<const unsigned long*>(data));
    if (data) free_data(data);
    if (check_window == None) return false;
    // A window manager that has gone leaves the name behind, not the window;
    // the window is looked for among the root's children, as asking the
    // window itself would be an X error when it is gone.
    ::Window root = None, parent = None, *children = nullptr;
    unsigned int child_count = 0;
    if (!query_tree(display, DefaultRootWindow(display), &root, &parent, &children, &child_count)) return true;
    bool present = false;
    for (unsigned int i = 0; i < child_count && !present; ++i) present = children[i] == check_window;
    if (children) free_data(children);
    return present;
#else
    (void)window;
    return true;
#endif
}

bool request_frame_size(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!get_window_wm_info || !get_window_wm_info(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    void* library = dlopen(XLIB_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!library) return false;
    const auto intern_atom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(library, "XInternAtom"));
    const auto get_property = reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(library, "XGetWindowProperty"));
    const auto free_data = reinterpret_cast<decltype(&XFree)>(dlsym(library, "XFree"));
    const auto send_event = reinterpret_cast<decltype(&XSendEvent)>(dlsym(library, "XSendEvent"));
    const auto flush = reinterpret_cast<decltype(&XFlush)>(dlsym(library, "XFlush"));
    if (!intern_atom || !get_property || !free_data || !send_event || !flush) return false;
    ::Display* display = info.info.x11.display;
    const ::Window root = DefaultRootWindow(display);
    const Atom supported = intern_atom(display, "_NET_SUPPORTED", True);
    const Atom request = intern_atom(display, "_NET_REQUEST_FRAME_EXTENTS", True);
    if (supported == None || request == None) return false;
    // Only a window manager that lists the request answers it.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        get_property(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data);
    bool listed = false;
    if (status == Success && data && format == 32)
        for (unsigned long i = 0; i < count && !listed; ++i)
            listed = reinterpret_cast<const unsigned long*>(data)[i] == request;
    if (data) free_data(data);
    if (!listed) return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = info.info.x11.window;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    send_event(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    flush(display);
    return true;
#else
    (void)window;
    return false;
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

int display_handle(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !get_window_wm_info || !get_window_wm_info(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return -1;
    return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
    return -1;
#endif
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
