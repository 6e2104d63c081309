// The viewer in a headless Wayland session (sway, run_under_sway.sh): a
// native window by default where the session also has XWayland, the user's
// own SDL_VIDEODRIVER kept; the window shows the emulated screen as its
// snapshot does; real keys from a virtual keyboard arrive as PC codes; a key
// held since before the start is no press; the window, frame and title bar
// included, lies within the output. Each case runs natively and through
// XWayland.

#include <linux/input-event-codes.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "support/png_image.h"
#include "support/run_program.h"
#include "support/stalled_feed.h"
#include "wayland/session.h"

namespace {

using Clock = std::chrono::steady_clock;
using support::RgbImage;
using wayland_test::Keyboard;
using wayland_test::Rect;
using wayland_test::View;

template <typename Ready>
bool wait_for(double seconds, Ready ready) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<int> key_codes(const std::string& log_path) {
    std::vector<int> codes;
    if (!std::filesystem::exists(log_path)) return codes;
    for (const std::string& line : support::split_lines(support::read_text(log_path)))
        if (line.rfind("KEY ", 0) == 0) codes.push_back(std::stoi(line.substr(4)));
    return codes;
}

std::string codes_text(const std::vector<int>& codes) {
    std::string text;
    for (const int code : codes) text += std::to_string(code) + " ";
    return text;
}

std::string rect_text(const Rect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

// How the viewer reaches the session: natively by default, or through
// XWayland when the user asks SDL for X11.
struct Driver {
    const char* name;
    const char* sdl_videodriver;  // nullptr: the program's own choice
    const char* shell;            // as sway names it
};
const Driver DRIVERS[] = {{"native", nullptr, "xdg_shell"}, {"XWayland", "x11", "xwayland"}};

// The session's displays (XWayland's too, unless `with_x` is false) and a
// sanitizer build's settings, for the viewer. Its leak check is left out
// here: the blocks that the GL driver and libxkbcommon behind a Wayland
// window keep to the end have stacks that the unwinder cannot follow out of
// those libraries (built without frame pointers, some through the GL
// driver's generated code, some unloaded at the end), so that no
// suppression can name them, and the full unwinder deadlocks beside the GL
// driver's threads. The program's own blocks are checked on the same paths
// in the window suite and headless; addressing and undefined behaviour are
// checked here too.
void add_session(support::Env& env, bool with_x) {
    for (const char* name :
         {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DISPLAY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (!value || (!with_x && std::string(name) == "DISPLAY")) continue;
        const bool asan = std::string(name) == "ASAN_OPTIONS";
        env.emplace_back(name, asan ? std::string(value) + ":detect_leaks=0" : value);
    }
}

class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wayland_test::session_running()) GTEST_SKIP() << "no sway session: run under run_under_sway.sh";
        ASSERT_TRUE(wayland_test::keep_xwayland_running()) << "no connection to the session's XWayland";
        picture = dir.file("fixture.jpg");
        support::write_file(picture, support::encode_jpeg(support::make_photo(320, 200, 7)));
        log = dir.file("bios.log");
        snapshots = dir.file("snaps");
        std::filesystem::create_directory(snapshots);
        ASSERT_TRUE(keyboard.ready()) << "the virtual keyboard client could not start";
    }

    // The viewer on the session's displays, with `keys` scripted first.
    support::Child start(const Driver& driver, std::vector<std::string> args, const std::string& keys = "right") {
        std::filesystem::remove(log);
        std::filesystem::remove_all(snapshots);
        std::filesystem::create_directory(snapshots);
        support::Env env{{"MORVANE_DISPLAY", "window"}, {"MORVANE_BIOS_LOG", log}, {"MORVANE_SNAPSHOTS", snapshots}};
        if (!keys.empty()) env.emplace_back("MORVANE_KEYS", keys);
        add_session(env, true);
        if (driver.sdl_videodriver) env.emplace_back("SDL_VIDEODRIVER", driver.sdl_videodriver);
        args.push_back(picture);
        return support::start_child(args, env, false, wayland_test::staged("morvane", MORVANE_BINARY));
    }

    View wait_for_view() {
        View view;
        wait_for(15, [&] {
            view = wayland_test::find_viewer();
            return view.found && view.inside.width > 0;
        });
        return view;
    }

    bool wait_for_key_read(int code) {
        return wait_for(15, [&] {
            const std::vector<int> codes = key_codes(log);
            return std::find(codes.begin(), codes.end(), code) != codes.end();
        });
    }

    support::TempDir dir;
    std::string picture, log, snapshots;
    Keyboard keyboard;
};

// With both WAYLAND_DISPLAY and DISPLAY set, the window is the compositor's
// own (app_id "morvane"), also with an SDL_VIDEODRIVER that is set but empty
// (which names no driver); a user's SDL_VIDEODRIVER=x11 still gets XWayland.
TEST_F(WaylandTest, NativeWindowChosenAndTheUsersDriverKept) {
    const Driver empty = {"SDL_VIDEODRIVER empty", "", "xdg_shell"};
    for (const Driver& driver : {DRIVERS[0], DRIVERS[1], empty}) {
        SCOPED_TRACE(driver.name);
        support::Child viewer = start(driver, {});
        const View view = wait_for_view();
        ASSERT_TRUE(view.found) << "no window appeared";
        EXPECT_EQ(view.shell, driver.shell);
        if (view.shell == "xdg_shell") {
            EXPECT_EQ(view.app_id, "morvane");
        }
        EXPECT_EQ(view.title, "Morvane - fixture.jpg - mode 112h 640x480x24");
        ASSERT_TRUE(wait_for_key_read(77)) << "the scripted key was never read";
        ASSERT_TRUE(keyboard.tap(KEY_Q));
        EXPECT_EQ(support::finish(viewer), 0) << viewer.text;
    }
}

// A 640 x 480 screen on the 1280 x 800 output: the window is the screen's
// size (twice would not fit) and shows it pixel for pixel, as the snapshot
// taken at the first key read, which waits for the keyboard, does.
TEST_F(WaylandTest, WindowShowsTheScreenAsItsSnapshot) {
    for (const Driver& driver : DRIVERS) {
        SCOPED_TRACE(driver.name);
        support::Child viewer = start(driver, {"-m112"}, "");
        const std::string snapshot = snapshots + "/0001.png";
        ASSERT_TRUE(wait_for(15, [&] { return std::filesystem::exists(snapshot); })) << "no key read";
        View view = wait_for_view();
        ASSERT_TRUE(view.found);
        const RgbImage screen = support::read_png(snapshot);
        ASSERT_EQ(screen.width, 640u);
        // The window may still be settling at the compositor for a moment:
        // its place is read again with each look.
        RgbImage shown;
        int worst = 0;
        wait_for(5, [&] {
            view = wayland_test::find_viewer();
            shown = wayland_test::capture(view.inside, dir.file("shot.png"));
            if (shown.width != screen.width || shown.height != screen.height) return false;
            worst = 0;
            for (size_t i = 0; i < shown.rgb.size(); ++i)
                worst = std::max(worst, std::abs(shown.rgb[i] - screen.rgb[i]));
            return worst <= 2;
        });
        EXPECT_EQ(rect_text(view.inside).substr(0, 7), "640x480") << rect_text(view.inside);
        ASSERT_EQ(shown.width, screen.width);
        EXPECT_LE(worst, 2) << "the window's pixels differ from the snapshot's";
        ASSERT_TRUE(keyboard.tap(KEY_Q));
        EXPECT_EQ(support::finish(viewer), 0) << viewer.text;
    }
}

// Keys from the keyboard reach the program as PC codes, Shift applied;
// Alt+Enter never does.
TEST_F(WaylandTest, RealKeysArriveAsPcCodes) {
    constexpr unsigned HOLD = Keyboard::HOLD;
    struct Case {
        const char* name;
        std::initializer_list<unsigned> keys;
        std::vector<int> codes;  // after the scripted arrow's 0, 77
    };
    const Case cases[] = {
        {"arrow, shifted letter, F1, Home, then q",
         {KEY_LEFT, HOLD + KEY_LEFTSHIFT, KEY_A, KEY_F1, KEY_HOME, KEY_Q},
         {0, 75, 65, 0, 59, 0, 71, 113}},
        {"Esc ends", {KEY_ESC}, {27}},
        {"Alt+Enter never reaches the program",
         {HOLD + KEY_LEFTALT, KEY_ENTER, KEY_DOWN, HOLD + KEY_LEFTSHIFT, KEY_Q},
         {0, 80, 81}},
    };
    for (const Driver& driver : DRIVERS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(driver.name) + ": " + c.name);
            support::Child viewer = start(driver, {});
            ASSERT_TRUE(wait_for_view().found) << "no window appeared";
            ASSERT_TRUE(wait_for_key_read(77)) << "the scripted key was never read";
            ASSERT_TRUE(keyboard.type(c.keys));
            EXPECT_EQ(support::finish(viewer), 0) << viewer.text;
            std::vector<int> expected = {0, 77};
            expected.insert(expected.end(), c.codes.begin(), c.codes.end());
            EXPECT_EQ(key_codes(log), expected) << "got " << codes_text(key_codes(log));
        }
    }
}

// Long enough for the keyboard's repeat (sway's delay is 600 ms) to send
// the held key many times.
constexpr auto REPEATS_FLOW = std::chrono::milliseconds(1500);

// A key pressed before the program starts and held on through the window's
// first focus and a good while of repeats is not read at all; the keys
// typed after it is let go are.
TEST_F(WaylandTest, KeyHeldAtTheStartIsNoPress) {
    for (const Driver& driver : DRIVERS) {
        for (const unsigned key : {KEY_ENTER, KEY_ESC, KEY_Q}) {
            SCOPED_TRACE(std::string(driver.name) + ": key " + std::to_string(key));
            // A keyboard of its own, new to the session as a keyboard
            // plugged in is.
            Keyboard held_keyboard;
            ASSERT_TRUE(held_keyboard.ready());
            ASSERT_TRUE(held_keyboard.down(key));
            support::Child viewer = start(driver, {});
            const bool shown = wait_for_view().found;
            const bool read = shown && wait_for_key_read(77);
            std::this_thread::sleep_for(REPEATS_FLOW);
            const bool running = read && waitpid(viewer.pid, nullptr, WNOHANG) == 0;
            ASSERT_TRUE(held_keyboard.up(key));
            ASSERT_TRUE(shown) << "no window appeared";
            ASSERT_TRUE(read) << "the scripted key was never read";
            EXPECT_TRUE(running) << "the held key ended the program; got " << codes_text(key_codes(log));
            if (running) {
                ASSERT_TRUE(held_keyboard.type({KEY_X, KEY_Q}));
            }
            support::finish(viewer);
            EXPECT_EQ(key_codes(log), (std::vector<int>{0, 77, 'x', 'q'})) << "got " << codes_text(key_codes(log));
        }
    }
}

// An arrow pressed in the window and held keeps panning while it is held:
// natively SDL makes the repeats as the window's thread looks for events,
// which it must do while a key is down although nothing comes from the
// compositor (SDL would make the repeats it missed only at the next look,
// all at once).
TEST_F(WaylandTest, ArrowHeldInTheWindowRepeats) {
    for (const Driver& driver : DRIVERS) {
        SCOPED_TRACE(driver.name);
        support::Child viewer = start(driver, {});
        ASSERT_TRUE(wait_for_view().found) << "no window appeared";
        ASSERT_TRUE(wait_for_key_read(77)) << "the scripted key was never read";
        ASSERT_TRUE(keyboard.down(KEY_LEFT));
        std::this_thread::sleep_for(REPEATS_FLOW);
        const std::vector<int> held = key_codes(log);
        ASSERT_TRUE(keyboard.up(KEY_LEFT));
        ASSERT_TRUE(keyboard.type({KEY_Q}));
        EXPECT_EQ(support::finish(viewer), 0) << viewer.text;
        EXPECT_GE(std::count(held.begin(), held.end(), 75), 5) << "read while held: " << codes_text(held);
        const std::vector<int> codes = key_codes(log);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), 'q');
    }
}

// Whether `shown` (the window's inside) is `screen` scaled to fill it: each
// pixel of a grid lies within the colours of the screen's pixels around the
// place it comes from (smooth scaling mixes neighbours), give or take a
// little. Empty when it does, else the first pixel that does not.
std::string scaled_difference(const RgbImage& screen, const RgbImage& shown) {
    constexpr int TOLERANCE = 8;
    for (uint32_t gy = 0; gy < 24; ++gy) {
        for (uint32_t gx = 0; gx < 32; ++gx) {
            const uint32_t x = (2 * gx + 1) * shown.width / 64, y = (2 * gy + 1) * shown.height / 48;
            const uint32_t sx = static_cast<uint32_t>((x + 0.5) * screen.width / shown.width);
            const uint32_t sy = static_cast<uint32_t>((y + 0.5) * screen.height / shown.height);
            for (int c = 0; c < 3; ++c) {
                int low = 255, high = 0;
                for (uint32_t ny = sy > 1 ? sy - 2 : 0; ny <= std::min(sy + 2, screen.height - 1); ++ny)
                    for (uint32_t nx = sx > 1 ? sx - 2 : 0; nx <= std::min(sx + 2, screen.width - 1); ++nx) {
                        const int v = screen.rgb[(size_t{ny} * screen.width + nx) * 3 + c];
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                const int v = shown.rgb[(size_t{y} * shown.width + x) * 3 + c];
                if (v < low - TOLERANCE || v > high + TOLERANCE)
                    return "window pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                           std::to_string(c) + " is " + std::to_string(v) + ", the screen's around " +
                           std::to_string(sx) + "," + std::to_string(sy) + " are " + std::to_string(low) + ".." +
                           std::to_string(high);
            }
        }
    }
    return "";
}

// Sway's title bar goes above a floating window and SDL cannot learn its
// size there: the window, title bar and borders included, lies within the
// output for a screen that fits once (640 x 480), one that fits only
// without a frame (1024 x 768 on the 800-line output) and one larger than
// the output (1920 x 1080), and shows the screen scaled to fill it, aspect
// kept.
TEST_F(WaylandTest, WindowLiesWithinTheOutput) {
    struct Mode {
        const char* option;
        int width, height;
    };
    const Mode modes[] = {{"-m112", 640, 480}, {"-m117", 1024, 768}, {"-m12A", 1920, 1080}};
    const Rect output = wayland_test::output_rect();
    ASSERT_GT(output.width, 0) << "no output";
    for (const Driver& driver : DRIVERS) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(driver.name) + " " + mode.option);
            support::Child viewer = start(driver, {"-l", mode.option}, "");
            const std::string snapshot = snapshots + "/0001.png";
            ASSERT_TRUE(wait_for(15, [&] { return std::filesystem::exists(snapshot); })) << "no key read";
            ASSERT_TRUE(wait_for_view().found) << "no window appeared";
            const RgbImage screen = support::read_png(snapshot);
            ASSERT_EQ(screen.width, static_cast<uint32_t>(mode.width));
            View view;
            RgbImage shown;
            std::string difference = "not captured";
            wait_for(5, [&] {
                view = wayland_test::find_viewer();
                shown = wayland_test::capture(view.inside, dir.file("shot.png"));
                difference = shown.width > 0 ? scaled_difference(screen, shown) : "not captured";
                return difference.empty();
            });
            const Rect& f = view.frame;
            EXPECT_TRUE(f.x >= output.x && f.y >= output.y && f.x + f.width <= output.x + output.width &&
                        f.y + f.height <= output.y + output.height)
                << "frame " << rect_text(f) << " on the output " << rect_text(output);
            EXPECT_NEAR(double(view.inside.width) / view.inside.height, double(mode.width) / mode.height, 0.01)
                << rect_text(view.inside);
            EXPECT_EQ(difference, "");
            ASSERT_TRUE(keyboard.tap(KEY_Q));
            EXPECT_EQ(support::finish(viewer), 0) << viewer.text;
        }
    }
}

// The failure of a desktop start (no such file) shows in a message window
// even where there is no X at all: a native window of the compositor's with
// its words drawn (dark letters on a light ground), which a key held since
// before the start does not dismiss and a key pressed while it is there
// does; the exit code is the program's.
TEST_F(WaylandTest, FailureWindowWithoutX) {
    const std::string missing = dir.file("missing.jpg");
    support::Env env{{"MORVANE_DESKTOP", "1"}};
    add_session(env, false);
    ASSERT_TRUE(keyboard.down(KEY_ENTER));
    support::Child viewer =
        support::start_child({missing}, env, false, wayland_test::staged("morvane", MORVANE_BINARY));
    View view;
    const bool shown = wait_for(15, [&] {
        view = wayland_test::find_viewer();
        return view.found && view.title == "Morvane" && view.inside.width > 0;
    });
    std::this_thread::sleep_for(REPEATS_FLOW);
    const bool waits = waitpid(viewer.pid, nullptr, WNOHANG) == 0;
    ASSERT_TRUE(keyboard.up(KEY_ENTER));
    ASSERT_TRUE(shown) << "no message window appeared";
    EXPECT_EQ(view.shell, "xdg_shell");
    EXPECT_TRUE(waits) << "the held key dismissed the window";
    const RgbImage pixels = wayland_test::capture(view.inside, dir.file("message.png"));
    size_t dark = 0, light = 0;
    for (size_t i = 0; i + 2 < pixels.rgb.size(); i += 3) {
        const int grey = (pixels.rgb[i] + pixels.rgb[i + 1] + pixels.rgb[i + 2]) / 3;
        dark += grey < 64;
        light += grey > 200;
    }
    const size_t all = pixels.rgb.size() / 3;
    EXPECT_GT(dark, all / 100) << "no words drawn";
    EXPECT_GT(light, all / 2) << "no light ground";
    ASSERT_TRUE(keyboard.tap(KEY_ENTER));
    EXPECT_EQ(support::finish(viewer), 1);
    EXPECT_EQ(viewer.text.rfind("can't open " + missing + "\n", 0), 0u) << viewer.text;
}

// A compositor of the case's own (headless, no XWayland), started as the
// session's is, for a case that ends it: its WAYLAND_DISPLAY and SWAYSOCK.
struct OwnCompositor {
    explicit OwnCompositor(const support::TempDir& dir) {
        runtime = dir.file("runtime");
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        const std::string config = dir.file("sway.config"), told = dir.file("sway.env");
        support::write_text(config,
                            "output HEADLESS-1 resolution 1280x800 position 0 0\nxwayland disable\n"
                            "exec env > " +
                                told + "\n");
        // Its log is of no use here, and would fill the pipe it is read on.
        sway.emplace(support::start_child({"-c", "exec sway -c '" + config + "' >/dev/null 2>&1"},
                                          {{"XDG_RUNTIME_DIR", runtime},
                                           {"WLR_BACKENDS", "headless"},
                                           {"WLR_RENDERER", "pixman"},
                                           {"WLR_LIBINPUT_NO_DEVICES", "1"}},
                                          false, "/bin/sh"));
        wait_for(15, [&] {
            if (!std::filesystem::exists(told)) return false;
            for (const std::string& line : support::split_lines(support::read_text(told))) {
                if (line.rfind("WAYLAND_DISPLAY=", 0) == 0) display = line.substr(16);
                if (line.rfind("SWAYSOCK=", 0) == 0) socket = line.substr(9);
            }
            return !display.empty() && !socket.empty();
        });
    }
    bool ready() const { return !display.empty() && !socket.empty(); }
    std::string ipc(const std::string& request) const {
        return wayland_test::command_output("SWAYSOCK='" + socket + "' swaymsg " + request + " 2>/dev/null");
    }

    std::string runtime, display, socket;
    std::optional<support::Child> sway;
};

// The compositor gone while the picture decodes, by its own exit or killed:
// the program ends as at the window's close (Esc read while decoding, 255),
// through the exit path (text mode back), and tells of the lost connection
// in one line, as it does for an X server.
TEST_F(WaylandTest, CompositorGoneWhileDecodingIsTold) {
    const std::string large = dir.file("large.jpg");
    support::write_file(large, support::encode_jpeg(support::make_photo(3000, 2000, 3)));
    const std::vector<uint8_t> bytes = support::read_bytes(large);
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "its own exit");
        support::TempDir own_dir;
        OwnCompositor compositor(own_dir);
        ASSERT_TRUE(compositor.ready()) << "the case's own sway did not start";
        std::filesystem::remove(log);
        std::filesystem::remove(dir.file("large.fifo"));
        support::StalledFeed feed(dir.file("large.fifo"), bytes);
        ASSERT_TRUE(feed.ready()) << "no FIFO for the picture";
        support::Env env{{"MORVANE_DISPLAY", "window"},
                         {"MORVANE_BIOS_LOG", log},
                         {"WAYLAND_DISPLAY", compositor.display},
                         {"XDG_RUNTIME_DIR", compositor.runtime}};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.emplace_back(name,
                                 std::string(value) + (std::string(name) == "ASAN_OPTIONS" ? ":detect_leaks=0" : ""));
        support::Child viewer =
            support::start_child({"-z", feed.path()}, env, false, wayland_test::staged("morvane", MORVANE_BINARY));
        const bool shown = wait_for(
            15, [&] { return compositor.ipc("-t get_tree").find("\"name\": \"Morvane") != std::string::npos; });
        ASSERT_TRUE(shown) << "no window appeared";
        if (killed) kill(compositor.sway->pid, SIGKILL);
        else compositor.ipc("exit");
        const int code = support::finish(viewer);
        feed.release();
        EXPECT_EQ(code, 255) << viewer.text;
        EXPECT_EQ(viewer.text, "morvane: lost the connection to the Wayland display\n");
        EXPECT_EQ(key_codes(log), std::vector<int>{27}) << "keys read: " << codes_text(key_codes(log));
        const std::vector<std::string> lines = support::split_lines(support::read_text(log));
        const auto mode_set = std::find_if(lines.rbegin(), lines.rend(),
                                           [](const std::string& line) { return line.rfind("INT10 ", 0) == 0; });
        EXPECT_TRUE(mode_set != lines.rend() && mode_set->rfind("INT10 AX=0003 ", 0) == 0)
            << "the text mode was not restored";
    }
}

}  // namespace
