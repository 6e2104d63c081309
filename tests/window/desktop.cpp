// The X display as the window tests see it, through Xlib.

#include "window/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace window_test {
namespace {

::Display* as_display(void* display) { return static_cast<::Display*>(display); }

// A channel of a TrueColor pixel widened to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask has no set bit, so the search for the lowest one would not end and the division
    // below would be by zero.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // Dividing by the mask's own maximum makes a full channel come out as 255 at each depth. With
    // mask 0xF800 the shift is 11 and max is 31, so a value of 16 gives 16 * 255 / 31 = 131 and 31
    // gives 255.
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long max = mask >> shift;
    return static_cast<uint8_t>(value * 255 / max);
}

// Windows come and go while the tests look at them: a request about one that
// just went away is not fatal (Xlib's default handler ends the process).
int ignore_error(::Display*, XErrorEvent*) { return 0; }

}  // namespace

// XOpenDisplay gives null on failure, and the other methods pass display_ to Xlib unchecked, so
// ask open() first. The error handler belongs to the whole process, not to this connection, and
// stays after the object is gone.
Desktop::Desktop(const char* name) : display_(XOpenDisplay(name)) { XSetErrorHandler(ignore_error); }

Desktop::~Desktop()
{
    if (display_) XCloseDisplay(as_display(display_));
}

uint32_t Desktop::width() const
{
    ::Display* d = as_display(display_);
    return static_cast<uint32_t>(DisplayWidth(d, DefaultScreen(d)));
}

uint32_t Desktop::height() const
{
    ::Display* d = as_display(display_);
    return static_cast<uint32_t>(DisplayHeight(d, DefaultScreen(d)));
}

// Depth 2 covers the root's children and their children, which reaches a window placed directly
// inside a frame.
Window Desktop::find_viewer() const { return find_named(DefaultRootWindow(as_display(display_)), 2); }

Window Desktop::find_named(Window parent, int depth) const
{
    ::Display* d = as_display(display_);
    ::Window root_return, parent_return, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, parent, &root_return, &parent_return, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // A window that went away since the query fails here and is skipped. IsViewable also needs
        // mapped ancestors, so nothing below a skipped window could match.
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        // Searching back from position 0 can match only there, which makes this a prefix test.
        // Children come bottom of the stack first, and the first match ends the search.
        if (title(children[i]).rfind("Morvane", 0) == 0) found = children[i];
        else if (depth > 1) found = find_named(children[i], depth - 1);
    }
    if (children) XFree(children);
    return found;
}

Rect Desktop::inside(Window window) const
{
    ::Display* d = as_display(display_);
    Rect rect;
    XWindowAttributes attributes;
    ::Window child;
    // The attributes' x and y are relative to the parent, which may be a frame, so the window's
    // origin is translated to the root instead. On failure width and height stay 0.
    if (!XGetWindowAttributes(d, window, &attributes) ||
        !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &rect.x, &rect.y, &child))
        return rect;
    rect.width = static_cast<uint32_t>(attributes.width);
    rect.height = static_cast<uint32_t>(attributes.height);
    return rect;
}

Rect Desktop::outside(Window window) const
{
    ::Display* d = as_display(display_);
    const ::Window root = DefaultRootWindow(d);
    ::Window top = window;
    for (;;) {
        ::Window root_return, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, top, &root_return, &parent, &children, &count)) return {};
        if (children) XFree(children);
        // A window whose parent is the root is the outermost one. The parent is 0 only when the
        // root itself was passed in.
        if (parent == root || parent == 0) break;
        top = parent;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, top, &attributes)) return {};
    const int border = attributes.border_width;
    // X gives the size without the border but the position of the border's outer corner: 640 wide
    // with a border of 1 takes up 642.
    return {attributes.x, attributes.y, static_cast<uint32_t>(attributes.width + 2 * border),
            static_cast<uint32_t>(attributes.height + 2 * border)};
}

bool Desktop::window_manager_running() const
{
    ::Display* d = as_display(display_);
    // True asks only for an existing atom: if nobody has ever named it on this server, no manager
    // can have set the property.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window named = None;
    // Success alone does not mean the property exists, hence the checks on data and count. Xlib
    // hands 32-bit items over as longs, so the cast to ::Window reads one whole item.
    if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1)
        named = *reinterpret_cast<const ::Window*>(data);
    if (data) XFree(data);
    // The name outlives the manager; its window does not.
    XWindowAttributes attributes;
    return named != None && XGetWindowAttributes(d, named, &attributes);
}

bool Desktop::window_manager_frames() const
{
    ::Display* d = as_display(display_);
    const ::Window root = DefaultRootWindow(d);
    const ::Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(d, probe);
    bool framed = false;
    // A manager reparents in its own time, so the probe is looked at up to 20 times, 10 ms apart,
    // about 200 ms in all. The parent starts as root, so a failed query counts as not framed.
    for (int tries = 0; tries < 20 && !framed; ++tries) {
        XSync(d, False);
        ::Window root_return = None, parent = root, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, probe, &root_return, &parent, &children, &count) && children) XFree(children);
        framed = parent != root;
        if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
    return framed;
}

std::string Desktop::title(Window window) const
{
    char* name = nullptr;
    std::string text;
    if (XFetchName(as_display(display_), window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
}

std::string Desktop::utf8_title(Window window) const
{
    ::Display* d = as_display(display_);
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is in 32-bit units, so at most 16384 bytes are read. A missing property or one of
    // another type gives an empty string.
    if (XGetWindowProperty(d, window, name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data && type == utf8 && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
}

support::RgbImage Desktop::capture(Window window) const
{
    ::Display* d = as_display(display_);
    support::RgbImage image;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes)) return image;
    // The server refuses this for a window that is unmapped or reaches off the screen. The result
    // is then an image of width 0, which a polling caller can take as "not yet".
    XImage* shot = XGetImage(d, window, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!shot) return image;
    image.width = static_cast<uint32_t>(attributes.width);
    image.height = static_cast<uint32_t>(attributes.height);
    image.rgb.resize(size_t{image.width} * image.height * 3);
    uint8_t* out = image.rgb.data();
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x, out += 3) {
            const unsigned long p = XGetPixel(shot, static_cast<int>(x), static_cast<int>(y));
            out[0] = channel(p, shot->red_mask);
            out[1] = channel(p, shot->green_mask);
            out[2] = channel(p, shot->blue_mask);
        }
    XDestroyImage(shot);
    return image;
}

void Desktop::close(Window window) const
{
    ::Display* d = as_display(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected. Nothing here waits for that client to act on it.
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

void Desktop::destroy(Window window) const
{
    XDestroyWindow(as_display(display_), window);
    // Waits until the server has handled the request, so the caller may drop this connection
    // straight afterwards.
    XSync(as_display(display_), False);
}

void Desktop::kill_client(Window window) const
{
    // The window only identifies its client: the server closes that client's whole connection, not
    // just this window.
    XKillClient(as_display(display_), window);
    XSync(as_display(display_), False);
}

}  // namespace window_test
