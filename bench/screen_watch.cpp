// screen_watch: when the X screen's content changes, for the viewers
// benchmark (vs_viewers.py). A note for developers, not a test.
//
//   screen_watch OUT [--step 8] [--settle 1.0] [--timeout 15]
//
// Asks the X server ($DISPLAY) to report every drawing on the root window
// and its children (the DAMAGE extension), and after each report reads back
// a sample of the screen: every STEP-th pixel of every STEP-th row, one
// XGetImage a row. So the program costs the server nothing while the screen
// stands still, and a change is seen within a millisecond or two of being
// drawn, whichever viewer draws it and however (shared-memory images, plain
// images, GL through the software driver). Each sample goes to OUT as a
// record: the CLOCK_MONOTONIC time in seconds at which the server had the
// change (just before the sample is asked for; a float64), the sample's
// size in bytes (a uint32) and the sample, RGB bytes row by row, all in the
// machine's byte order. The first record is the screen as it was at the
// start; then "ready" goes to standard output. The program ends SETTLE
// seconds after the last change once the screen has changed at least once,
// or after TIMEOUT seconds, or at SIGTERM.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stop_requested = 0;

void on_stop(int) { stop_requested = 1; }

double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Sampler {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    int width = 0, height = 0, step = 8;

    // Every step-th pixel of every step-th row, as RGB (the screen of 24
    // bits in 32-bit pixels, blue lowest). The rows are asked for all at
    // once and the answers read as they come: one round trip.
    std::vector<uint8_t> sample() const {
        std::vector<xcb_get_image_cookie_t> asked;
        for (int y = 0; y < height; y += step)
            asked.push_back(xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, static_cast<int16_t>(y),
                                          static_cast<uint16_t>(width), 1, ~0u));
        const size_t row_bytes = static_cast<size_t>((width + step - 1) / step) * 3;
        std::vector<uint8_t> out(asked.size() * row_bytes, 0);
        for (size_t r = 0; r < asked.size(); ++r) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, asked[r], nullptr);
            if (!reply) continue;
            const uint8_t* pixels = xcb_get_image_data(reply);
            const int length = xcb_get_image_data_length(reply);
            uint8_t* line = out.data() + r * row_bytes;
            for (int x = 0, i = 0; x < width && 4 * x + 3 < length; x += step, ++i) {
                line[3 * i] = pixels[4 * x + 2];
                line[3 * i + 1] = pixels[4 * x + 1];
                line[3 * i + 2] = pixels[4 * x];
            }
            std::free(reply);
        }
        return out;
    }
};

bool write_record(FILE* out, double at, const std::vector<uint8_t>& sample) {
    const uint32_t size = static_cast<uint32_t>(sample.size());
    return std::fwrite(&at, sizeof at, 1, out) == 1 && std::fwrite(&size, sizeof size, 1, out) == 1 &&
           std::fwrite(sample.data(), 1, sample.size(), out) == sample.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_watch OUT [--step 8] [--settle 1.0] [--timeout 15]\n");
        return 2;
    }
    Sampler sampler;
    double settle = 1.0, timeout = 15.0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--step") sampler.step = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--settle") settle = std::atof(argv[i + 1]);
        else if (name == "--timeout") timeout = std::atof(argv[i + 1]);
        else {
            std::fprintf(stderr, "screen_watch: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    signal(SIGTERM, on_stop);
    signal(SIGINT, on_stop);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_watch: cannot open the display\n");
        return 1;
    }
    int damage_event = 0, damage_error = 0;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        std::fprintf(stderr, "screen_watch: the X server has no DAMAGE extension\n");
        return 1;
    }
    // The samples on a connection of their own, so that their answers and
    // the damage reports do not queue behind each other.
    sampler.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(sampler.connection)) {
        std::fprintf(stderr, "screen_watch: cannot open the display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(sampler.connection)).data;
    if (screen->root_depth != 24 || xcb_get_setup(sampler.connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        std::fprintf(stderr, "screen_watch: only a screen of 24 bits, lowest byte first, is read here\n");
        return 1;
    }
    sampler.root = screen->root;
    sampler.width = screen->width_in_pixels;
    sampler.height = screen->height_in_pixels;
    // Drawing in any window inside the root counts: the root's damage takes
    // in its children's.
    const Damage damage = XDamageCreate(display, sampler.root, XDamageReportNonEmpty);
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "screen_watch: cannot write %s\n", argv[1]);
        return 1;
    }
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    if (!write_record(out, now_seconds(), sampler.sample())) return 1;
    std::fflush(out);
    std::printf("ready\n");
    std::fflush(stdout);

    const double start = now_seconds();
    double last_change = 0;
    const int handle = ConnectionNumber(display);
    while (!stop_requested) {
        const double now = now_seconds();
        if (now - start > timeout) break;
        if (last_change > 0 && now - last_change > settle) break;
        bool damaged = false;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damage_event + XDamageNotify) damaged = true;
        }
        if (!damaged) {
            pollfd wait{handle, POLLIN, 0};
            poll(&wait, 1, 20);
            continue;
        }
        // The report says the region is no longer empty: cleared before the
        // sample, so that drawing during the sample reports again.
        XDamageSubtract(display, damage, None, None);
        const double at = now_seconds();
        if (!write_record(out, at, sampler.sample())) return 1;
        last_change = at;
    }
    std::fclose(out);
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return 0;
}
