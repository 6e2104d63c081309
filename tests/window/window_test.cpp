// The viewer in a real window on an X display (run under xvfb-run): real key
// events typed with xdotool reach the program as PC key codes, the window
// shows the emulated screen scaled by a whole factor, fits it to a resized
// window, goes full screen and back, opens within the screen (also under a
// window manager, openbox, started by the test), and closing the window
// ends the program through its normal exit path.
//
// The window is found, captured and closed through Xlib (desktop.h).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "support/png_image.h"
#include "support/run_program.h"
#include "support/stalled_feed.h"
#include "support/x_server.h"
#include "window/desktop.h"

namespace {

using Clock = std::chrono::steady_clock;
using support::RgbImage;
using window_test::Desktop;
using window_test::Window;

// Polls `ready` every 20 ms for up to `seconds`.
template <typename Ready>
bool wait_for(double seconds, Ready ready)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// ---- the program in the background -------------------------------------

// The viewer started with the test's display, killed if a test leaves it.
class Viewer {
public:
    // `runner`: a command the program is started through (its full path
    // first), as `setpriv ... --`.
    Viewer(const std::vector<std::string>& args, const support::Env& env, const std::string& err_path,
           const std::vector<std::string>& runner = {})
    {
        std::vector<std::string> argv_texts = runner;
        argv_texts.push_back(MORVANE_BINARY);
        argv_texts.insert(argv_texts.end(), args.begin(), args.end());
        std::vector<std::string> env_texts{"MORVANE_DISPLAY=window"};
        // The display, and the sanitizer settings of a sanitizer build,
        // unless `env` names them.
        const auto named = [&](const char* name) {
            return std::any_of(env.begin(), env.end(), [&](const auto& entry) { return entry.first == name; });
        };
        for (const char* name :
             {"PATH", "HOME", "DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name); value && !named(name))
                env_texts.push_back(std::string(name) + "=" + value);
        for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& t : argv_texts) argv.push_back(t.data());
        for (auto& t : env_texts) envp.push_back(t.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Viewer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // The exit code, or nullopt when the program is still running after
    // `seconds` (it is then killed) or was ended by a signal.
    std::optional<int> wait_exit(double seconds)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            if (Clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    pid_t pid() const { return pid_; }
    // Sends `sig`; the signal that ended the program within `seconds`, or
    // nullopt when it exited by itself or still runs.
    std::optional<int> end_by(int sig, double seconds)
    {
        const pid_t pid = pid_;
        kill(pid, sig);
        int status = 0;
        const bool ended = wait_for(seconds, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) return std::nullopt;
        pid_ = -1;
        return WIFSIGNALED(status) ? std::optional<int>(WTERMSIG(status)) : std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

// The processes below `ancestor`, found through each one's parent in /proc.
std::vector<pid_t> descendants(pid_t ancestor)
{
    std::vector<std::pair<pid_t, pid_t>> parents;  // (process, its parent)
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent) parents.emplace_back(std::stoi(name), parent);
    }
    std::vector<pid_t> found{ancestor};
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& [process, parent] : parents)
            if (parent == found[i]) found.push_back(process);
    found.erase(found.begin());
    return found;
}

// How often the thread `thread` of `process` has given up the processor of
// itself (slept, waited), as the kernel counts it; -1 when it cannot be read.
long voluntary_switches(pid_t process, pid_t thread)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// True once `process` has ended (a zombie has ended too).
bool process_gone(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return true;
    return line.compare(line.rfind(')'), 3, ") Z") == 0;
}

std::vector<int> key_codes(const std::string& log_path)
{
    std::vector<int> codes;
    for (const std::string& line : support::split_lines(support::read_text(log_path)))
        if (line.rfind("KEY ", 0) == 0) codes.push_back(std::stoi(line.substr(4)));
    return codes;
}

// How often the program has read `code`.
size_t reads_of(const std::string& log_path, int code)
{
    const std::vector<int> codes = key_codes(log_path);
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
}

bool log_has_line(const std::string& log_path, const std::string& wanted)
{
    if (!std::filesystem::exists(log_path)) return false;
    for (const std::string& line : support::split_lines(support::read_text(log_path)))
        if (line == wanted) return true;
    return false;
}

// The mode number that the last mode set of the log asked for: AX=4F02 with
// BX, or AH=00 with AL (direct or through DPMI).
int last_mode_set(const std::string& log_path)
{
    int mode = -1;
    for (const std::string& line : support::split_lines(support::read_text(log_path))) {
        unsigned ax = 0, bx = 0;
        if (std::sscanf(line.c_str(), "INT10 AX=%4x BX=%4x", &ax, &bx) != 2 &&
            std::sscanf(line.c_str(), "RMINT10 AX=%4x BX=%4x", &ax, &bx) != 2)
            continue;
        if (ax == 0x4F02) mode = static_cast<int>(bx & 0x7FFF);
        else if ((ax >> 8) == 0x00) mode = static_cast<int>(ax & 0x7F);
    }
    return mode;
}

std::string codes_text(const std::vector<int>& codes)
{
    std::ostringstream out;
    for (int c : codes) out << c << ' ';
    return out.str();
}

// Real key presses through the X server (XTEST), to the focused window.
void type_keys(unsigned long window, const std::vector<std::string>& keys)
{
    std::string command = "xdotool windowfocus --sync " + std::to_string(window) + " key --delay 40";
    for (const std::string& k : keys) command += " " + k;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Empty when `window` shows `screen` scaled by `factor` from (left, top) and
// black elsewhere; otherwise the first difference.
std::string scaled_difference(const RgbImage& screen, const RgbImage& window, uint32_t factor, uint32_t left,
                              uint32_t top)
{
    for (uint32_t y = 0; y < window.height; ++y)
        for (uint32_t x = 0; x < window.width; ++x) {
            const uint8_t* got = &window.rgb[(size_t{y} * window.width + x) * 3];
            static constexpr uint8_t BLACK[3] = {0, 0, 0};
            const uint8_t* want = BLACK;
            if (x >= left && y >= top && (x - left) / factor < screen.width && (y - top) / factor < screen.height)
                want = &screen.rgb[(size_t{(y - top) / factor} * screen.width + (x - left) / factor) * 3];
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                std::ostringstream out;
                out << "window pixel (" << x << "," << y << ") is " << int(got[0]) << "," << int(got[1]) << ","
                    << int(got[2]) << ", expected " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
                return out.str();
            }
        }
    return {};
}

// Where the window should show a `sw` x `sh` screen in a `aw` x `ah` window:
// the largest whole factor that fits, else as large as fits with its
// aspect; centred, margins halved rounding down.
struct Place {
    uint32_t left = 0, top = 0, width = 0, height = 0, factor = 0;  // factor 0: below one
};

Place expected_place(uint32_t sw, uint32_t sh, uint32_t aw, uint32_t ah)
{
    Place place;
    place.factor = std::min(aw / sw, ah / sh);
    if (place.factor >= 1) {
        place.width = sw * place.factor;
        place.height = sh * place.factor;
    } else if (uint64_t{aw} * sh <= uint64_t{ah} * sw) {
        place.width = aw;
        place.height = static_cast<uint32_t>(uint64_t{sh} * aw / sw);
    } else {
        place.height = ah;
        place.width = static_cast<uint32_t>(uint64_t{sw} * ah / sh);
    }
    place.left = (aw - place.width) / 2;
    place.top = (ah - place.height) / 2;
    return place;
}

// The screen sampled at the centre of window pixel (x, y) of a smoothly
// scaled copy: bilinear between the four nearest screen pixels.
void smooth_sample(const RgbImage& screen, const Place& place, uint32_t x, uint32_t y, double out[3])
{
    const auto source = [](uint32_t at, uint32_t size, uint32_t scaled, double& fraction) {
        double s = (at + 0.5) * size / scaled - 0.5;
        s = std::clamp(s, 0.0, double(size - 1));
        const uint32_t low = std::min(static_cast<uint32_t>(s), size - 1);
        fraction = s - low;
        return low;
    };
    double fx = 0, fy = 0;
    const uint32_t x0 = source(x, screen.width, place.width, fx);
    const uint32_t y0 = source(y, screen.height, place.height, fy);
    const uint32_t x1 = std::min(x0 + 1, screen.width - 1), y1 = std::min(y0 + 1, screen.height - 1);
    const auto at = [&](uint32_t sx, uint32_t sy, int c) {
        return double(screen.rgb[(size_t{sy} * screen.width + sx) * 3 + c]);
    };
    for (int c = 0; c < 3; ++c)
        out[c] = (at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx) * (1 - fy) +
                 (at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx) * fy;
}

// Empty when `window` shows `screen` where `place` says, black around it:
// pixel for pixel at a whole factor, else each pixel within `tolerance` of
// a smoothly scaled copy (the scaler's own rounding and filter differ a
// little from the model's); otherwise the first difference.
std::string placed_difference(const RgbImage& screen, const RgbImage& window, const Place& place, int tolerance)
{
    if (place.factor >= 1) return scaled_difference(screen, window, place.factor, place.left, place.top);
    for (uint32_t y = 0; y < window.height; ++y)
        for (uint32_t x = 0; x < window.width; ++x) {
            const uint8_t* got = &window.rgb[(size_t{y} * window.width + x) * 3];
            double want[3] = {0, 0, 0};
            const bool inside =
                x >= place.left && y >= place.top && x - place.left < place.width && y - place.top < place.height;
            if (inside) smooth_sample(screen, place, x - place.left, y - place.top, want);
            const int allowed = inside ? tolerance : 0;
            for (int c = 0; c < 3; ++c)
                if (std::abs(got[c] - want[c]) > allowed) {
                    std::ostringstream out;
                    out << "window pixel (" << x << "," << y << ") channel " << c << " is " << int(got[c])
                        << ", expected " << want[c] << (inside ? " (smoothly scaled)" : " (black bar)");
                    return out.str();
                }
        }
    return {};
}

// A tall picture written row by row (never held whole), so that decoding
// it (about a second here) outlasts the close by far.
void write_large_jpeg(const std::string& path, uint32_t width, uint32_t height)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t{width} * 3);
    while (cinfo.next_scanline < height) {
        const uint32_t y = cinfo.next_scanline;
        for (uint32_t x = 0; x < width; ++x) {
            // Gradients with a little hashed noise, which keeps the entropy
            // decoder busy.
            uint32_t noise = (x * 2654435761u) ^ (y * 40503u);
            noise ^= noise >> 13;
            row[x * 3] = static_cast<uint8_t>(x / 16 + (noise & 31));
            row[x * 3 + 1] = static_cast<uint8_t>(y / 32 + ((noise >> 5) & 31));
            row[x * 3 + 2] = static_cast<uint8_t>((x + y) / 64 + ((noise >> 10) & 31));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!desktop.open()) GTEST_SKIP() << "no X display: run under xvfb-run";
        picture = dir.file("fixture.jpg");
        support::write_file(picture, support::encode_jpeg(support::make_photo(320, 200, 7)));
        log = dir.file("bios.log");
        snapshots = dir.file("snaps");
        std::filesystem::create_directory(snapshots);
    }

    support::Env environment(const std::string& keys) const
    {
        support::Env env{{"MORVANE_BIOS_LOG", log}, {"MORVANE_SNAPSHOTS", snapshots}};
        if (!keys.empty()) env.emplace_back("MORVANE_KEYS", keys);
        return env;
    }

    // A key held before the window has the focus, then let go (below).
    void key_down_before_the_focus_is_no_press();

    // The window destroyed or its connection cut from outside, and with
    // `server_cases` its X server gone (below).
    void a_window_gone_from_outside_ends_as_the_close(bool server_cases);

    // The message window of a desktop start: titled "Morvane" alone (the
    // screen's window has the file and the mode behind it).
    Window wait_for_message_window()
    {
        Window window = 0;
        wait_for(15, [&] {
            window = desktop.find_viewer();
            return window != 0 && desktop.title(window) == "Morvane";
        });
        return window != 0 && desktop.title(window) == "Morvane" ? window : 0;
    }

    Window wait_for_window()
    {
        Window window = 0;
        wait_for(15, [&] { return (window = desktop.find_viewer()) != 0; });
        return window;
    }

    std::string snapshot(int n) const
    {
        char name[16];
        std::snprintf(name, sizeof name, "/%04d.png", n);
        return snapshots + name;
    }

    // The whole factor at which a `width` x `height` screen fits the desktop.
    uint32_t expected_factor(uint32_t width, uint32_t height) const
    {
        return std::max<uint32_t>(1, std::min(desktop.width() / width, desktop.height() / height));
    }

    Desktop desktop;
    support::TempDir dir;
    std::string picture, log, snapshots;
};

// One scripted arrow key gets the program past decoding into the key loop
// (its KEY lines come first); the real keys follow.
const std::vector<int> SCRIPTED_RIGHT = {0, 77};

TEST_F(WindowTest, RealKeysArriveAsPcCodes)
{
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // xdotool key names
        std::vector<int> codes;         // KEY lines after the scripted arrow
    };
    const Case cases[] = {
        {"arrow, shifted letter, F1, Home, then q",
         {"Left", "shift+a", "F1", "Home", "q"},
         {0, 75, 65, 0, 59, 0, 71, 113}},
        {"Tab, Backspace, PgDn and Del are read, Ctrl+Enter ends",
         {"Tab", "BackSpace", "Next", "Delete", "ctrl+Return"},
         {9, 8, 0, 81, 0, 83, 10}},
        {"Esc ends", {"Escape"}, {27}},
        {"keypad Enter gives 13", {"KP_Enter"}, {13}},
        {"Alt+Enter never reaches the program", {"alt+Return", "Down", "shift+q"}, {0, 80, 81}},
        {"typed ahead, in order", {"x", "shift+y", "z", "F10", "space"}, {120, 89, 122, 0, 68, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        Viewer viewer({picture}, environment("right"), dir.file("err.txt"));
        const Window window = wait_for_window();
        ASSERT_NE(window, 0u) << "no window appeared";
        ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); })) << "the scripted key was never read";
        type_keys(window, c.keys);
        const std::optional<int> code = viewer.wait_exit(15);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 0) << support::read_text(dir.file("err.txt"));
        std::vector<int> expected = SCRIPTED_RIGHT;
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
        EXPECT_EQ(key_codes(log), expected) << "got " << codes_text(key_codes(log));
    }
}

// A key held down through the X server (XTEST) until the record goes, so
// that a failed check leaves no key down for the next case. The server
// repeats it as a keyboard does.
class HeldKey {
public:
    explicit HeldKey(std::string key) : key_(std::move(key))
    {
        held_ = std::system(("xdotool keydown " + key_).c_str()) == 0;
    }
    ~HeldKey() { let_go(); }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
    bool held() const { return held_; }
    void let_go()
    {
        if (held_) held_ = std::system(("xdotool keyup " + key_).c_str()) != 0;
    }

private:
    std::string key_;
    bool held_ = false;
};

// Long enough for the X server's repeat (its delay is 660 ms) to send the
// held key many times.
constexpr auto REPEATS_FLOW = std::chrono::milliseconds(1500);

// A key already down when the window gets the focus, held on for a good
// while of repeats, is not read at all: neither a key that ends the
// program nor a printable one; the keys typed after it is let go are.
void WindowTest::key_down_before_the_focus_is_no_press()
{
    for (const char* key : {"Escape", "space", "q"}) {
        SCOPED_TRACE(key);
        std::filesystem::remove(log);
        HeldKey held(key);
        ASSERT_TRUE(held.held());
        Viewer viewer({picture}, environment("right"), dir.file("err.txt"));
        const Window window = wait_for_window();
        ASSERT_NE(window, 0u) << "no window appeared (the held key ended the program?)";
        const std::string focus = "xdotool windowfocus --sync " + std::to_string(window);
        ASSERT_EQ(std::system(focus.c_str()), 0);
        ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); })) << "the scripted key was never read";
        std::this_thread::sleep_for(REPEATS_FLOW);
        EXPECT_TRUE(viewer.running()) << "the held key ended the program";
        held.let_go();
        type_keys(window, {"x", "q"});
        const std::optional<int> code = viewer.wait_exit(15);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 0);
        std::vector<int> expected = SCRIPTED_RIGHT;
        expected.insert(expected.end(), {'x', 'q'});
        EXPECT_EQ(key_codes(log), expected) << "got " << codes_text(key_codes(log));
    }
}

TEST_F(WindowTest, KeyDownBeforeTheFocusIsNoPress) { key_down_before_the_focus_is_no_press(); }

// An arrow pressed in the window and held keeps panning: the program reads
// it again and again from the keyboard's repeat.
TEST_F(WindowTest, ArrowHeldInTheWindowRepeats)
{
    Viewer viewer({picture}, environment("right"), dir.file("err.txt"));
    const Window window = wait_for_window();
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); })) << "the scripted key was never read";
    const std::string focus = "xdotool windowfocus --sync " + std::to_string(window);
    ASSERT_EQ(std::system(focus.c_str()), 0);
    {
        HeldKey held("Left");  // 0, 75
        ASSERT_TRUE(held.held());
        std::this_thread::sleep_for(REPEATS_FLOW);
    }
    type_keys(window, {"q"});
    const std::optional<int> code = viewer.wait_exit(15);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0);
    const std::vector<int> keys = key_codes(log);
    EXPECT_GE(reads_of(log, 75), 5u) << "got " << codes_text(keys);
    EXPECT_EQ(keys.back(), 'q');
}

// The window shows each depth's screen as the snapshots do, through the DAC
// or the masks, scaled by the whole factor that fits the desktop.
TEST_F(WindowTest, WindowShowsTheScreenScaled)
{
    struct Case {
        const char* option;
        const char* title;  // after "Morvane - fixture.jpg - "
        uint32_t width, height;
    };
    // clang-format off
    const Case cases[] = {
        {"-m112", "mode 112h 640x480x24", 640, 480},
        {"-m101", "mode 101h 640x480x8", 640, 480},
        {"-m110", "mode 110h 640x480x15", 640, 480},
        {"-m111", "mode 111h 640x480x16", 640, 480},
        {"-m120", "mode 120h 640x480x32", 640, 480},
        {"-m103", "mode 103h 800x600x8", 800, 600},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::filesystem::remove(log);
        std::filesystem::remove_all(snapshots);
        std::filesystem::create_directory(snapshots);
        Viewer viewer({c.option, picture}, environment("right"), dir.file("err.txt"));
        const Window window = wait_for_window();
        ASSERT_NE(window, 0u) << "no window appeared";
        EXPECT_EQ(desktop.title(window), std::string("Morvane - fixture.jpg - ") + c.title);
        ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); })) << "the scripted key was never read";
        // The screen after the arrow's redraw equals the first one (the
        // picture is smaller than the screen); wait until the window shows it.
        const RgbImage first = support::read_png(snapshot(1));
        const uint32_t factor = expected_factor(c.width, c.height);
        RgbImage shown;
        std::string difference = "nothing captured";
        wait_for(5, [&] {
            shown = desktop.capture(window);
            difference = shown.width == c.width * factor && shown.height == c.height * factor
                             ? scaled_difference(first, shown, factor, 0, 0)
                             : "window is " + std::to_string(shown.width) + "x" + std::to_string(shown.height);
            return difference.empty();
        });
        type_keys(window, {"q"});
        const std::optional<int> code = viewer.wait_exit(15);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 0) << support::read_text(dir.file("err.txt"));
        EXPECT_EQ(shown.width, c.width * factor);
        EXPECT_EQ(shown.height, c.height * factor);
        // The screen the user saw when the program waited for q.
        const RgbImage waited = support::read_png(snapshot(2));
        ASSERT_EQ(waited.width, c.width);
        EXPECT_EQ(scaled_difference(waited, shown, factor, 0, 0), "");
        EXPECT_EQ(difference, "");
        EXPECT_FALSE(desktop.find_viewer()) << "the window stayed open after the program ended";
    }
}

// A picture from a FIFO whose writer stalls half-way: the program waits for
// the rest, and Esc or the close still ends it at once, as while decoding.
TEST_F(WindowTest, EscAndTheCloseAreHeardWhileThePictureStalls)
{
    const std::vector<uint8_t> photo = support::read_bytes(picture);
    for (const bool close_it : {false, true}) {
        SCOPED_TRACE(close_it ? "the window closed" : "Esc typed");
        std::filesystem::remove(log);
        const std::string fifo = dir.file(close_it ? "closed.fifo" : "escaped.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Read and write: the FIFO never ends, the half written waits in it.
        const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, photo.data(), photo.size() / 2), static_cast<ssize_t>(photo.size() / 2));
        Viewer viewer({fifo}, environment(""), dir.file("err.txt"));
        const Window window = wait_for_window();
        ASSERT_NE(window, 0u) << "no window appeared";
        // Half a small picture is decoded in a blink; then the program waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (close_it) desktop.close(window);
        else type_keys(window, {"Escape"});
        const std::optional<int> code = viewer.wait_exit(10);
        close(writer);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 255);
        EXPECT_EQ(key_codes(log), std::vector<int>{27});
        EXPECT_EQ(last_mode_set(log), 0x03) << "the text mode was not restored";
    }
}

TEST_F(WindowTest, ClosingTheWindowInTheKeyLoopEndsTheViewing)
{
    Viewer viewer({picture}, environment("right"), dir.file("err.txt"));
    const Window window = wait_for_window();
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); }));
    desktop.close(window);
    const std::optional<int> code = viewer.wait_exit(15);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0);
    std::vector<int> expected = SCRIPTED_RIGHT;
    expected.push_back(27);
    EXPECT_EQ(key_codes(log), expected) << "got " << codes_text(key_codes(log));
    EXPECT_EQ(last_mode_set(log), 0x03) << "the text mode was not restored";
}

// A program that waits for a key in the window sleeps until something
// comes: over a second of waiting its thread wakes hardly at all (a wait in
// slices woke some 50 times). A stop signal in that wait ends it at once,
// as the close does.
TEST_F(WindowTest, AProgramWaitingForAKeySleepsUntilTold)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::filesystem::remove(log);
        std::filesystem::remove_all(snapshots);
        std::filesystem::create_directory(snapshots);
        Viewer viewer({picture}, environment("right"), dir.file("err.txt"));
        const Window window = wait_for_window();
        ASSERT_NE(window, 0u) << "no window appeared";
        ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); })) << "the scripted key was never read";
        // The screen the program waits on is on show: the read waits.
        ASSERT_TRUE(wait_for(15, [&] { return std::filesystem::exists(snapshot(2)); }));
        const RgbImage waited = support::read_png(snapshot(2));
        const uint32_t factor = expected_factor(waited.width, waited.height);
        ASSERT_TRUE(wait_for(15, [&] {
            return scaled_difference(waited, desktop.capture(window), factor, 0, 0).empty();
        })) << "the window never showed the screen the program waits on";
        const long before = voluntary_switches(viewer.pid(), viewer.pid());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long after = voluntary_switches(viewer.pid(), viewer.pid());
        ASSERT_GE(before, 0);
        EXPECT_LT(after - before, 10) << "the waiting program woke " << after - before << " times in a second";
        kill(viewer.pid(), sig);
        const std::optional<int> code = viewer.wait_exit(15);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 0) << support::read_text(dir.file("err.txt"));
        std::vector<int> expected = SCRIPTED_RIGHT;
        expected.push_back(27);
        EXPECT_EQ(key_codes(log), expected) << "got " << codes_text(key_codes(log));
        EXPECT_EQ(last_mode_set(log), 0x03) << "the text mode was not restored";
    }
}

// The close while decoding: the picture held back at its half, so that the
// decode is still under way when the window goes, however soon it shows.
TEST_F(WindowTest, ClosingTheWindowWhileDecodingEndsAsEsc)
{
    const std::string large = dir.file("large.jpg");
    write_large_jpeg(large, 6000, 24000);
    support::StalledFeed feed(dir.file("large.fifo"), support::read_bytes(large));
    ASSERT_TRUE(feed.ready()) << "no FIFO for the picture";
    Viewer viewer({"-z", feed.path()}, environment(""), dir.file("err.txt"));
    const Window window = wait_for_window();
    ASSERT_NE(window, 0u) << "no window appeared";
    desktop.close(window);
    const std::optional<int> code = viewer.wait_exit(60);
    feed.release();
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    const std::vector<int> keys = key_codes(log);
    EXPECT_EQ(*code, 255) << "keys read: " << codes_text(keys)
                          << "(a key loop read means decoding ended before the close)";
    EXPECT_EQ(keys, std::vector<int>{27});
    EXPECT_EQ(last_mode_set(log), 0x03) << "the text mode was not restored";
    EXPECT_TRUE(std::filesystem::exists(snapshots + "/final.png"));
}

// Every other way the window goes: destroyed by another client (as
// `xdotool windowclose` does), its client's connection cut (xkill), the X
// server gone. Each ends the program as the close does, Esc while decoding
// (255) and Q in the viewer (0), through the exit path: text mode back, the
// final snapshot, no abort and no X error on the terminal; a lost connection
// is told in one line.
void WindowTest::a_window_gone_from_outside_ends_as_the_close(bool server_cases)
{
    enum class Way { destroyed, client_killed, server_gone };
    struct Case {
        const char* name;
        Way way;
        bool decoding;  // else in the key loop, after a scripted arrow
        int exit_code;
        const char* err;
    };
    const char* const LOST = "morvane: lost the connection to the X display\n";
    // clang-format off
    const Case cases[] = {
        {"destroyed while decoding", Way::destroyed, true, 255, ""},
        {"destroyed in the key loop", Way::destroyed, false, 0, ""},
        {"its client killed while decoding", Way::client_killed, true, 255, LOST},
        {"its client killed in the key loop", Way::client_killed, false, 0, LOST},
        {"the server gone while decoding", Way::server_gone, true, 255, LOST},
        {"the server gone in the key loop", Way::server_gone, false, 0, LOST},
    };
    // clang-format on
    const std::string large = dir.file("large.jpg");
    write_large_jpeg(large, 6000, 24000);
    const std::vector<uint8_t> large_bytes = support::read_bytes(large);
    for (const Case& c : cases) {
        if (c.way == Way::server_gone && !server_cases) continue;
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        std::filesystem::remove_all(snapshots);
        std::filesystem::create_directory(snapshots);
        // A server of its own for the case that ends it.
        std::optional<support::XServer> server;
        support::Env env = environment(c.decoding ? "" : "right");
        // A sanitizer build's count of suppressed leaks would join the terminal's lines.
        const char* leaks = std::getenv("LSAN_OPTIONS");
        env.emplace_back("LSAN_OPTIONS", std::string(leaks ? leaks : "") + ":print_suppressions=0");
        if (c.way == Way::server_gone) {
            server.emplace();
            ASSERT_FALSE(server->display.empty()) << "the X server did not start";
            env.emplace_back("DISPLAY", server->display);
        }
        const std::string err = dir.file("err.txt");
        // While decoding: the picture held back at its half until the case is done.
        std::optional<support::StalledFeed> feed;
        if (c.decoding) {
            std::filesystem::remove(dir.file("large.fifo"));
            feed.emplace(dir.file("large.fifo"), large_bytes);
            ASSERT_TRUE(feed->ready()) << "no FIFO for the picture";
        }
        Viewer viewer({c.decoding ? "-z" : "-m112", c.decoding ? feed->path() : picture}, env, err);
        {
            const Desktop own(server ? server->display.c_str() : nullptr);
            const Desktop& on = server ? own : desktop;
            Window window = 0;
            wait_for(15, [&] { return (window = on.find_viewer()) != 0; });
            ASSERT_NE(window, 0u) << "no window appeared";
            if (!c.decoding) {
                ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); }));
            }
            if (c.way == Way::destroyed) on.destroy(window);
            if (c.way == Way::client_killed) on.kill_client(window);
        }  // the test's own connection goes before its server does
        if (server) {
            kill(server->pid, SIGKILL);
            waitpid(server->pid, nullptr, 0);
            server->pid = -1;
        }
        const std::optional<int> code = viewer.wait_exit(60);
        if (feed) feed->release();
        ASSERT_TRUE(code.has_value()) << "the program did not end: " << support::read_text(err);
        std::vector<int> expected_keys = c.decoding ? std::vector<int>{} : SCRIPTED_RIGHT;
        expected_keys.push_back(27);
        EXPECT_EQ(*code, c.exit_code) << "keys read: " << codes_text(key_codes(log))
                                      << "(a key loop read while decoding means decoding ended first)";
        EXPECT_EQ(key_codes(log), expected_keys);
        EXPECT_EQ(last_mode_set(log), 0x03) << "the text mode was not restored";
        EXPECT_EQ(support::read_png(snapshots + "/final.png").width, 640u) << "no whole final snapshot";
        EXPECT_EQ(support::read_text(err), c.err);
    }
}

TEST_F(WindowTest, AWindowGoneFromOutsideEndsAsTheClose) { a_window_gone_from_outside_ends_as_the_close(true); }

// An X server stopped (SIGSTOP) while the picture comes: the program reads
// it to its end and leaves as the script says, and its end does not wait
// for the window's thread, stuck in a round trip to the server, for more
// than a moment: the window is left to go with the process, and said so.
TEST_F(WindowTest, AStoppedServerDoesNotHoldTheEnd)
{
    support::XServer server;
    ASSERT_FALSE(server.display.empty()) << "the X server did not start";
    const std::vector<uint8_t> photo = support::read_bytes(picture);
    const std::string fifo = dir.file("stalled.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, photo.data(), photo.size() / 2), static_cast<ssize_t>(photo.size() / 2));
    support::Env env = environment("q");
    env.emplace_back("DISPLAY", server.display);
    // A sanitizer build's count of suppressed leaks would join the terminal's lines.
    const char* leaks = std::getenv("LSAN_OPTIONS");
    env.emplace_back("LSAN_OPTIONS", std::string(leaks ? leaks : "") + ":print_suppressions=0");
    const std::string err = dir.file("err.txt");
    Viewer viewer({fifo}, env, err);
    {
        const Desktop own(server.display.c_str());
        Window window = 0;
        wait_for(15, [&] { return (window = own.find_viewer()) != 0; });
        ASSERT_NE(window, 0u) << "no window appeared";
    }  // the test's own connection goes before the server stops
    kill(server.pid, SIGSTOP);
    const size_t rest = photo.size() - photo.size() / 2;
    ASSERT_EQ(write(writer, photo.data() + photo.size() / 2, rest), static_cast<ssize_t>(rest));
    close(writer);
    const std::optional<int> code = viewer.wait_exit(20);
    kill(server.pid, SIGCONT);
    ASSERT_TRUE(code.has_value()) << "the program did not end: " << support::read_text(err);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(key_codes(log), std::vector<int>{'q'});
    EXPECT_EQ(last_mode_set(log), 0x03) << "the text mode was not restored";
    EXPECT_EQ(support::read_text(err),
              "morvane: the display did not answer as the window closed; the window is left to go with the process\n");
}

// ---- the window on the desktop: resized, full screen, larger than the screen

// Types `key` (an xdotool name) and waits until the program has read
// `code` once more: keys still arrive.
bool key_arrives(Window window, const std::string& log_path, const std::string& key, int code)
{
    const size_t before = reads_of(log_path, code);
    type_keys(window, {key});
    return wait_for(10, [&] { return reads_of(log_path, code) > before; });
}

bool same_rect(const window_test::Rect& a, const window_test::Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string rect_text(const window_test::Rect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

// Smoothly scaled pixels may differ this much from the model's.
constexpr int SMOOTH_TOLERANCE = 5;

class DesktopWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        // A photograph as large as the screen, so that the screen has no
        // sharp edge of its own where scaling models differ most.
        support::write_file(picture, support::encode_jpeg(support::make_photo(640, 480, 11)));
    }

    // Waits until the window shows `screen` fitted to the window's size,
    // black around it; the last difference, empty when it does.
    std::string wait_until_shown(Window window, const RgbImage& screen)
    {
        std::string difference = "nothing captured";
        wait_for(5, [&] {
            const RgbImage shown = desktop.capture(window);
            if (shown.width == 0) return false;
            const Place place = expected_place(screen.width, screen.height, shown.width, shown.height);
            difference = placed_difference(screen, shown, place, SMOOTH_TOLERANCE);
            return difference.empty();
        });
        return difference;
    }

    // The window's inside once it has held still for half a second (looked
    // at for 10 s at most).
    window_test::Rect settled_inside(Window window) const
    {
        window_test::Rect last = desktop.inside(window);
        Clock::time_point still_since = Clock::now();
        wait_for(10, [&] {
            const window_test::Rect now = desktop.inside(window);
            if (!same_rect(now, last)) {
                last = now;
                still_since = Clock::now();
            }
            return Clock::now() - still_since >= std::chrono::milliseconds(500);
        });
        return last;
    }

    // The viewer in a mode larger than the screen opens within it, frame
    // included, and shows the whole screen scaled down.
    void larger_mode_opens_within_the_screen()
    {
        support::write_file(picture, support::encode_jpeg(support::make_photo(1920, 1080, 5)));
        Viewer viewer({"-m12A", picture}, environment("right"), dir.file("err.txt"));
        const Window window = wait_for_window();
        ASSERT_NE(window, 0u) << "no window appeared";
        ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); }));
        const RgbImage screen = support::read_png(snapshot(1));
        ASSERT_EQ(screen.width, 1920u);
        // Placed again once the frame's size is known: wait for it to settle.
        window_test::Rect outside;
        const bool within = wait_for(5, [&] {
            outside = desktop.outside(window);
            return outside.x >= 0 && outside.y >= 0 && outside.x + outside.width <= desktop.width() &&
                   outside.y + outside.height <= desktop.height();
        });
        EXPECT_TRUE(within) << "window with its frame at " << rect_text(outside) << " on a " << desktop.width() << "x"
                            << desktop.height() << " screen";
        const window_test::Rect inside = desktop.inside(window);
        EXPECT_LT(inside.width, 1920u);
        // As large as fits: one side touches the room the frame leaves.
        const uint32_t frame_width = outside.width - inside.width, frame_height = outside.height - inside.height;
        EXPECT_TRUE(inside.width + frame_width == desktop.width() || inside.height + frame_height == desktop.height())
            << rect_text(inside) << " in " << rect_text(outside);
        EXPECT_EQ(wait_until_shown(window, screen), "");
        EXPECT_TRUE(key_arrives(window, log, "x", 'x'));
        type_keys(window, {"q"});
        EXPECT_EQ(viewer.wait_exit(15), std::optional<int>(0));
    }

    // Alt+Enter shows the screen full screen; again, the window is back
    // where it was, as large as it was, showing the same pixels. Keys
    // arrive after each.
    void full_screen_and_back()
    {
        Viewer viewer({picture}, environment("right"), dir.file("err.txt"));
        const Window window = wait_for_window();
        ASSERT_NE(window, 0u) << "no window appeared";
        ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); }));
        const RgbImage screen = support::read_png(snapshot(1));
        ASSERT_EQ(wait_until_shown(window, screen), "");
        // Settled: placed again once the frame's size is known, which a busy
        // window manager may tell late.
        const window_test::Rect before = settled_inside(window);

        type_keys(window, {"alt+Return"});
        window_test::Rect now;
        EXPECT_TRUE(wait_for(5,
                             [&] {
                                 now = desktop.inside(window);
                                 return now.x == 0 && now.y == 0 && now.width == desktop.width() &&
                                        now.height == desktop.height();
                             }))
            << "full screen is " << rect_text(now);
        EXPECT_EQ(wait_until_shown(window, screen), "");
        EXPECT_TRUE(key_arrives(window, log, "x", 'x'));

        type_keys(window, {"alt+Return"});
        EXPECT_TRUE(wait_for(5, [&] { return same_rect(now = desktop.inside(window), before); }))
            << "back at " << rect_text(now) << ", was " << rect_text(before);
        EXPECT_EQ(wait_until_shown(window, screen), "");
        EXPECT_TRUE(key_arrives(window, log, "x", 'x'));
        type_keys(window, {"q"});
        EXPECT_EQ(viewer.wait_exit(15), std::optional<int>(0));
    }
};

// A window made smaller, out of the screen's proportions, shows the screen
// scaled to fit with black bars: by a whole factor while one fits, smoothly
// below that.
TEST_F(DesktopWindowTest, ResizedWindowShowsTheScreenFitted)
{
    Viewer viewer({picture}, environment("right"), dir.file("err.txt"));
    const Window window = wait_for_window();
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); }));
    const RgbImage screen = support::read_png(snapshot(1));
    struct Size {
        uint32_t width, height;
    };
    // Once with bars at the sides and top, then below one limited by the
    // width and by the height.
    for (const Size size : {Size{1000, 600}, Size{500, 700}, Size{1300, 400}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const std::string command = "xdotool windowsize " + std::to_string(window) + " " + std::to_string(size.width) +
                                    " " + std::to_string(size.height);
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_TRUE(wait_for(5,
                             [&] {
                                 const window_test::Rect r = desktop.inside(window);
                                 return r.width == size.width && r.height == size.height;
                             }))
            << "the window is " << rect_text(desktop.inside(window));
        EXPECT_EQ(wait_until_shown(window, screen), "");
        EXPECT_TRUE(key_arrives(window, log, "x", 'x'));
    }
    type_keys(window, {"q"});
    EXPECT_EQ(viewer.wait_exit(15), std::optional<int>(0));
}

TEST_F(DesktopWindowTest, FullScreenAndBackWithoutAWindowManager) { full_screen_and_back(); }

TEST_F(DesktopWindowTest, LargerModeOpensWithinTheScreenWithoutAWindowManager)
{
    larger_mode_opens_within_the_screen();
}

// The same under a window manager (openbox), whose frame and title bar must
// fit on the screen too and whose own full screen is used.
class WindowManagerTest : public DesktopWindowTest {
protected:
    void SetUp() override
    {
        DesktopWindowTest::SetUp();
        if (IsSkipped()) return;
        if (std::system("command -v openbox >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "openbox is not installed: the window-manager cases need it";
        manager_ = fork();
        if (manager_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("openbox", "openbox", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Named on the root window is not yet taking windows in: the message
        // window of a quick failure came too soon, and stayed unmapped.
        ASSERT_TRUE(wait_for(15, [&] { return desktop.window_manager_running() && desktop.window_manager_frames(); }))
            << "openbox did not come up";
    }
    void TearDown() override
    {
        if (manager_ > 0) {
            kill(manager_, SIGTERM);
            waitpid(manager_, nullptr, 0);
            wait_for(5, [&] { return !desktop.window_manager_running(); });
        }
    }
    pid_t manager_ = -1;
};

TEST_F(WindowManagerTest, LargerModeOpensWithinTheScreen) { larger_mode_opens_within_the_screen(); }

TEST_F(WindowManagerTest, FullScreenAndBack) { full_screen_and_back(); }

// The window manager gives the new window the focus while the key is down.
TEST_F(WindowManagerTest, KeyDownBeforeTheFocusIsNoPress) { key_down_before_the_focus_is_no_press(); }

// Mapped by the window manager, a window another client destroys is one that
// SDL's own destroy would wait on for an unmapping that never comes. The
// server cases run a server of their own, without one.
TEST_F(WindowManagerTest, AWindowGoneFromOutsideEndsAsTheClose) { a_window_gone_from_outside_ends_as_the_close(false); }

// What a file manager does with a file the viewer cannot show: the desktop
// entry's command, its message in a window that takes the focus and goes
// with Enter.
TEST_F(WindowManagerTest, DesktopStartShowsItsFailure)
{
    const std::string missing = dir.file("missing photo.jpg");
    const std::string err = dir.file("err.txt");
    Viewer viewer({"-l", "-m12A", missing}, {{"MORVANE_DESKTOP", "1"}}, err);
    const Window window = wait_for_message_window();
    ASSERT_NE(window, 0u) << "no message window appeared; stderr: " << support::read_text(err);
    EXPECT_TRUE(viewer.running());
    type_keys(window, {"Return"});
    EXPECT_EQ(viewer.wait_exit(15), std::optional<int>(1));
    EXPECT_EQ(support::read_text(err).rfind("can't open " + missing + "\n", 0), 0u) << support::read_text(err);
}

// The window's title names the picture in UTF-8 whatever its name: as it
// is when it is text, every other byte as \xNN (no control byte reaches
// the window manager). The ICCCM name, in ISO Latin-1, has none either.
TEST_F(WindowManagerTest, TheTitleNamesThePictureInUtf8)
{
    struct Case {
        const char* name;
        std::string file, shown;
    };
    const Case cases[] = {
        {"accents and an en dash", "\xc3\x89t\xc3\xa9 \xc3\xa0 N\xc3\xaemes \xe2\x80\x93 copie (2).jpg",
         "\xc3\x89t\xc3\xa9 \xc3\xa0 N\xc3\xaemes \xe2\x80\x93 copie (2).jpg"},
        {"a byte of another encoding, control bytes", "caf\xe9 \x1b[31mred\x7f.jpg", "caf\\xe9 \\x1b[31mred\\x7f.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.file);
        std::filesystem::copy_file(picture, file, std::filesystem::copy_options::overwrite_existing);
        Viewer viewer({file}, environment(""), dir.file("err.txt"));
        const Window window = wait_for_window();
        ASSERT_NE(window, 0u) << "no window appeared";
        EXPECT_EQ(desktop.utf8_title(window), "Morvane - " + c.shown + " - mode 112h 640x480x24");
        const std::string old_name = desktop.title(window);
        EXPECT_TRUE(std::none_of(old_name.begin(), old_name.end(), [](char b) { return b >= 0 && b < 0x20; }))
            << old_name;
        type_keys(window, {"q"});
        EXPECT_EQ(viewer.wait_exit(15), std::optional<int>(0));
    }
}

TEST(WindowWithoutDisplay, OneMessageAndExitCodeOne)
{
    struct Case {
        const char* name;
        support::Env display;  // besides MORVANE_DISPLAY=window and the log
        std::string says;      // what the one line must name
    };
    support::TempDir dir;
    // run_program passes no DISPLAY or WAYLAND_DISPLAY of its own to the
    // child. Display 4711 has no server: nothing listens on its socket. With
    // an SDL library that is there but cannot be loaded (as when no
    // descriptor is left to open it), the server answers and the loader's
    // reason is told, not a missing library.
    const std::string broken = dir.file("lib");
    std::filesystem::create_directory(broken);
    support::write_text(broken + "/libSDL2-2.0.so.0", "not a library\n");
    const char* const xauthority = std::getenv("XAUTHORITY");
    const Case cases[] = {
        {"neither DISPLAY nor WAYLAND_DISPLAY", {}, "window"},
        {"DISPLAY names a server that is not there", {{"DISPLAY", ":4711"}}, "window"},
        {"SDL's library cannot be loaded",
         {{"DISPLAY", std::getenv("DISPLAY")},
          {"XAUTHORITY", xauthority ? xauthority : ""},
          {"LD_LIBRARY_PATH", broken}},
         "cannot open a window: SDL2 (libSDL2-2.0.so.0) cannot be loaded: " + broken +
             "/libSDL2-2.0.so.0: file too short"},
    };
    const std::string picture = dir.file("fixture.jpg");
    support::write_file(picture, support::encode_jpeg(support::make_photo(64, 48, 3)));
    const std::string log = dir.file("bios.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        support::Env env{{"MORVANE_DISPLAY", "window"}, {"MORVANE_BIOS_LOG", log}};
        env.insert(env.end(), c.display.begin(), c.display.end());
        const support::RunResult result = support::run_program({picture}, env);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> lines = support::split_lines(result.err);
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_TRUE(!std::filesystem::exists(log) || support::read_text(log).empty())
            << "the program ran: " << support::read_text(log);
    }
}

}  // namespace

// ---- a start from the desktop: what a terminal would show, in a window --

namespace {

using DesktopStartTest = WindowTest;

// Text without white space, in lower case, a comma as a full stop: what
// OCR reads of a bitmap font the same way each time.
std::string squeezed(const std::string& text)
{
    std::string out;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c == ',' ? '.' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The words a message window shows, as tesseract reads them from a 3x
// enlargement of its pixels, softened as a photographed page is (OCR
// misreads the sharp steps of a bitmap font): lower case, without white
// space (which OCR puts in or leaves out around punctuation).
std::string read_words(const RgbImage& shot, const std::string& folder)
{
    constexpr uint32_t ENLARGED = 3;
    constexpr int SOFTENED = 2;  // the box's reach either way, twice over
    const int width = static_cast<int>(shot.width * ENLARGED), height = static_cast<int>(shot.height * ENLARGED);
    std::vector<int> grey(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &shot.rgb[(size_t(y / ENLARGED) * shot.width + x / ENLARGED) * 3];
            grey[size_t(y) * width + x] = (p[0] + p[1] + p[2]) / 3;
        }
    const auto soften = [&](int step_x, int step_y) {
        std::vector<int> out(grey.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int sum = 0, count = 0;
                for (int d = -SOFTENED; d <= SOFTENED; ++d) {
                    const int sx = x + d * step_x, sy = y + d * step_y;
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                    sum += grey[size_t(sy) * width + sx];
                    ++count;
                }
                out[size_t(y) * width + x] = sum / count;
            }
        grey.swap(out);
    };
    soften(1, 0);
    soften(0, 1);
    const std::string image = folder + "/message.pgm";
    {
        std::ofstream out(image, std::ios::binary);
        out << "P5\n" << width << " " << height << "\n255\n";
        for (const int value : grey) out.put(static_cast<char>(value));
    }
    std::string words;
    // One block of lines: a list of modes is read line by line, not as columns.
    if (FILE* ocr = popen(("tesseract " + image + " stdout --psm 6 2>/dev/null").c_str(), "r")) {
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, ocr)) > 0;) words.append(block, n);
        pclose(ocr);
    }
    return squeezed(words);
}

bool have_tesseract() { return std::system("command -v tesseract >/dev/null 2>&1") == 0; }

// The message window's pixels once its words are drawn on its light ground:
// it is mapped before it is drawn, and a busy machine may hold the drawing
// back a while (looked at for 15 s at most; the last look otherwise).
RgbImage drawn_message(const Desktop& desktop, Window window)
{
    RgbImage shot;
    wait_for(15, [&] {
        shot = desktop.capture(window);
        size_t dark = 0, light = 0;
        for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
            const int grey = (shot.rgb[i] + shot.rgb[i + 1] + shot.rgb[i + 2]) / 3;
            dark += grey < 64;
            light += grey > 200;
        }
        return dark > 0 && light > shot.rgb.size() / 3 / 2;
    });
    return shot;
}

// Each failure a user meets from the desktop is told in plain words, with
// the file's name, in a window that fits the screen and stays until it is
// dismissed; the standard error stream has had the program's own message
// all along, and the exit code is what it would be. The words are read off
// the window's pixels.
TEST_F(DesktopStartTest, FailuresInPlainWords)
{
    if (!have_tesseract()) GTEST_SKIP() << "tesseract is not installed (scripts/setup.sh test installs it)";
    const std::string missing = dir.file("holiday.jpg");
    const std::string folder = dir.file("album.jpg");
    std::filesystem::create_directory(folder);
    const std::string locked = dir.file("locked.jpg");
    support::write_file(locked, support::encode_jpeg(support::make_photo(32, 32, 1)));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // Root reads any file: the case runs without that privilege instead.
    const std::vector<std::string> unprivileged =
        geteuid() == 0
            ? std::vector<std::string>{"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"}
            : std::vector<std::string>{};
    const auto file_of = [&](const char* name, const std::string& bytes) {
        const std::string path = dir.file(name);
        support::write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return path;
    };
    const std::string png = dir.file("png.jpg");
    std::filesystem::copy_file(std::string(MORVANE_SOURCE_DIR) + "/share/screenshot.png", png);
    const std::string gif = file_of("gif.jpg", std::string("GIF89a\x10\0\x10\0\x80\0\0", 13));
    const std::string webp = file_of("webp.jpg", std::string("RIFF\x24\0\0\0WEBPVP8 \x18\0\0\0", 20));
    const std::string pdf = file_of("pdf.jpg", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
    const std::string text = file_of("notes.jpg", "Shopping list:\n- bread\n- milk\n");
    const support::Picture cmyk_picture = support::make_cmyk(48, 32, 5);
    const std::string cmyk = dir.file("print.jpg");
    support::write_file(cmyk, support::encode_jpeg(cmyk_picture));
    const std::string ycck = dir.file("scan.jpg");
    support::EncodeOptions as_ycck;
    as_ycck.tweak = [](jpeg_compress_struct& c) { jpeg_set_colorspace(&c, JCS_YCCK); };
    support::write_file(ycck, support::encode_jpeg(cmyk_picture, as_ycck));
    const std::vector<uint8_t> jpeg = support::encode_jpeg(support::make_photo(320, 200, 3));
    const std::string truncated = dir.file("cut.jpg");
    support::write_file(truncated, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    const std::string large = dir.file("poster.jpg");
    support::write_file(large, support::encode_jpeg(support::make_photo(1200, 1000, 4)));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        support::Env env;
        std::vector<std::string> runner;
        int exit_code;
        std::string err;                   // the program's own, from the start on
        std::vector<std::string> phrases;  // each among the words shown
    };
    const std::string not_jpeg = "Not a JPEG file: starts with ";
    const Case cases[] = {
        {"no file name: a hint in place of the usage text",
         {},
         {},
         {},
         1,
         "",
         {"open a jpeg file with morvane from your file manager", "morvane photo.jpg"}},
        {"missing", {missing}, {}, {}, 1, "can't open " + missing + "\n", {"holiday.jpg", "does not exist"}},
        {"a folder", {folder}, {}, {}, 1, "can't open " + folder + "\n", {"album.jpg", "is a folder"}},
        {"no permission",
         {locked},
         {},
         unprivileged,
         1,
         "can't open " + locked + "\n",
         {"no permission to read", "locked.jpg"}},
        {"a PNG picture",
         {png},
         {},
         {},
         255,
         not_jpeg + "0x89 0x50\n",
         {"png.jpg", "not a jpeg file", "a png picture"}},
        {"a GIF picture", {gif}, {}, {}, 255, not_jpeg + "0x47 0x49\n", {"not a jpeg file", "a gif picture"}},
        {"a WebP picture", {webp}, {}, {}, 255, not_jpeg + "0x52 0x49\n", {"not a jpeg file", "ebp picture"}},
        {"a PDF document", {pdf}, {}, {}, 255, not_jpeg + "0x25 0x50\n", {"not a jpeg file", "a pdf document"}},
        {"a text file", {text}, {}, {}, 255, not_jpeg + "0x53 0x68\n", {"notes.jpg", "not a jpeg file", "a text file"}},
        {"CMYK",
         {cmyk},
         {},
         {},
         255,
         "Bogus message code 1003\n",
         {"print.jpg", "is a cmyk jpeg file", "cmyk jpeg files are not supported"}},
        {"YCCK",
         {ycck},
         {},
         {},
         255,
         "Bogus message code 1003\n",
         {"scan.jpg", "stored as ycck", "cmyk jpeg files are not supported"}},
        {"truncated, after the viewing",
         {truncated},
         {{"MORVANE_KEYS", "q"}},
         {},
         2,
         "Premature end of JPEG file\n",
         {"cut.jpg", "is incomplete", "only its first part was shown"}},
        {"too large for the memory",
         {"-m112", large},
         {{"MORVANE_MEMORY", "2000000"}},
         {},
         1,
         "Insufficient memory (case V-1)\n",
         {"poster.jpg", "too large for the memory", "1200 x 1000 pixels"}},
        {"a mode the card lacks, with the card's modes",
         {"-m12C", missing},
         {},
         {},
         1,
         "Video System not support VESA Video Mode 0x12c.\n",
         {"no video mode 12ch", "m100: 640 x 400, 256 colours", "1920 x 1080, 256 colours"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = dir.file("err.txt");
        support::Env env = c.env;
        env.emplace_back("MORVANE_DESKTOP", "1");
        Viewer viewer(c.args, env, err, c.runner);
        const Window window = wait_for_message_window();
        ASSERT_NE(window, 0u) << "no message window appeared; stderr: " << support::read_text(err);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(viewer.running()) << "the program did not wait for the user";
        EXPECT_EQ(support::read_text(err), c.err) << "the program's own message was not on the stream at once";
        const window_test::Rect outside = desktop.outside(window);
        EXPECT_TRUE(outside.x >= 0 && outside.y >= 0 && outside.x + outside.width <= desktop.width() &&
                    outside.y + outside.height <= desktop.height())
            << "the window does not fit the screen: " << outside.width << " x " << outside.height;
        const std::string words = read_words(drawn_message(desktop, window), dir.path().string());
        for (const std::string& phrase : c.phrases)
            EXPECT_NE(words.find(squeezed(phrase)), std::string::npos) << "\"" << phrase << "\" not in: " << words;
        type_keys(window, {"Return"});
        const std::optional<int> code = viewer.wait_exit(15);
        ASSERT_TRUE(code.has_value()) << "the program did not end once the message was dismissed";
        EXPECT_EQ(*code, c.exit_code);
        // Nothing more of the program's; a sanitizer build's report of the
        // leaks it lets pass may follow.
        const std::string after = support::read_text(err);
        EXPECT_EQ(after.substr(0, c.err.size()), c.err);
        const std::string rest = after.substr(std::min(c.err.size(), after.size()));
        EXPECT_TRUE(rest.empty() || rest.rfind("-----", 0) == 0) << after;
    }
}

// A name of thousands of characters, and lines beyond the screen's height,
// make a window that still fits the screen, its button on it: the long line
// is broken, the lines past the last that fits are cut. The name's control
// bytes show as \xNN.
TEST_F(DesktopStartTest, ALongMessageFitsTheScreen)
{
    if (!have_tesseract()) GTEST_SKIP() << "tesseract is not installed (scripts/setup.sh test installs it)";
    std::string name = "/";
    while (name.size() < 3700) name += "holiday/";
    name += "red\x1b[31mend.jpg";
    Viewer viewer({name}, {{"MORVANE_DESKTOP", "1"}}, dir.file("err.txt"));
    const Window window = wait_for_message_window();
    ASSERT_NE(window, 0u) << "no message window appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const window_test::Rect outside = desktop.outside(window);
    EXPECT_LE(outside.x + outside.width, desktop.width());
    EXPECT_LE(outside.y + outside.height, desktop.height());
    EXPECT_GT(outside.height, 200u) << "the name's lines do not show";
    const std::string words = read_words(drawn_message(desktop, window), dir.path().string());
    EXPECT_NE(words.find("red\\x1b"), std::string::npos) << words;
    EXPECT_NE(words.find("31mend.jpg"), std::string::npos) << words;
    EXPECT_NE(words.find("doesnotexist"), std::string::npos) << words;
    EXPECT_NE(words.find("holiday/holiday/"), std::string::npos) << words;
    type_keys(window, {"Return"});
    EXPECT_EQ(viewer.wait_exit(15), std::optional<int>(1));
}

// A key held since before the message window appeared, on through the
// desktop's repeats, does not dismiss it; one pressed while it is there does.
TEST_F(DesktopStartTest, AKeyHeldFromBeforeDoesNotDismiss)
{
    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        HeldKey held(key);
        ASSERT_TRUE(held.held());
        Viewer viewer({dir.file("missing.jpg")}, {{"MORVANE_DESKTOP", "1"}}, dir.file("err.txt"));
        const Window window = wait_for_message_window();
        ASSERT_NE(window, 0u) << "no message window appeared";
        std::this_thread::sleep_for(REPEATS_FLOW);
        EXPECT_TRUE(viewer.running()) << "the held key dismissed the window";
        held.let_go();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(viewer.running()) << "letting the key go dismissed the window";
        type_keys(window, {key});
        EXPECT_EQ(viewer.wait_exit(15), std::optional<int>(1));
    }
}

// Nothing to tell, or no mark: the program ends by itself, no window waits.
TEST_F(DesktopStartTest, NoWindowWithoutAMessageOrWithoutTheMark)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        support::Env env;
        int exit_code;
    };
    const Case cases[] = {
        {"marked, a picture viewed to its end", {picture}, {{"MORVANE_DESKTOP", "1"}, {"MORVANE_KEYS", "q"}}, 0},
        {"not marked, a missing file", {dir.file("missing.jpg")}, {}, 1},
        {"marked 0, a missing file", {dir.file("missing.jpg")}, {{"MORVANE_DESKTOP", "0"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer viewer(c.args, c.env, dir.file("err.txt"));
        EXPECT_EQ(viewer.wait_exit(15), std::optional<int>(c.exit_code));
        EXPECT_EQ(desktop.find_viewer(), 0u) << "a window stayed";
    }
}

// A stop signal while the message waits, or a kill, ends the program by that
// signal, and the message window and every process of the program's go with
// it: nothing is left on the desktop or behind it.
TEST_F(DesktopStartTest, TheProgramsEndTakesItsMessageWindow)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        Viewer viewer({dir.file("missing.jpg")}, {{"MORVANE_DESKTOP", "1"}}, dir.file("err.txt"));
        ASSERT_NE(wait_for_message_window(), 0u) << "no message window appeared";
        const std::vector<pid_t> below = descendants(viewer.pid());
        // Listed by the program's name (ps, top), not as the "exe" it is started through.
        for (const pid_t process : below) {
            const std::string listed = support::read_text("/proc/" + std::to_string(process) + "/comm");
            EXPECT_EQ(listed.rfind("morvane", 0), 0u) << "process " << process << " is listed as " << listed;
        }
        EXPECT_EQ(viewer.end_by(sig, 15), std::optional<int>(sig));
        EXPECT_TRUE(wait_for(15, [&] { return desktop.find_viewer() == 0; })) << "the message window stayed";
        for (const pid_t process : below)
            EXPECT_TRUE(wait_for(15, [&] { return process_gone(process); })) << "process " << process << " stayed";
    }
}

}  // namespace
