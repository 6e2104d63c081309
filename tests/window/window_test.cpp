// The viewer in a real window on an X display (run under xvfb-run): real key
// events typed with xdotool reach the program as PC key codes, the window
// shows the emulated screen scaled by a whole factor, and closing the window
// ends the program through its normal exit path.
//
// The window is found, captured and closed through Xlib (desktop.h).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "window/desktop.h"

namespace {

using Clock = std::chrono::steady_clock;
using support::RgbImage;
using window_test::Desktop;
using window_test::Window;

// ---- the program in the background -------------------------------------

// The viewer started with the test's display, killed if a test leaves it.
class Viewer {
public:
    Viewer(const std::vector<std::string>& args, const support::Env& env, const std::string& err_path)
    {
        std::vector<std::string> argv_texts{MORVANE_BINARY};
        argv_texts.insert(argv_texts.end(), args.begin(), args.end());
        std::vector<std::string> env_texts{"MORVANE_DISPLAY=window"};
        // The display, and the sanitizer settings of a sanitizer build.
        for (const char* name : {"PATH", "HOME", "DISPLAY", "XAUTHORITY", "ASAN_OPTIONS",
                                 "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) env_texts.push_back(std::string(name) + "=" + value);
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

private:
    pid_t pid_ = -1;
};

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

std::vector<int> key_codes(const std::string& log_path)
{
    std::vector<int> codes;
    for (const std::string& line : support::split_lines(support::read_text(log_path)))
        if (line.rfind("KEY ", 0) == 0) codes.push_back(std::stoi(line.substr(4)));
    return codes;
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
std::string scaled_difference(const RgbImage& screen, const RgbImage& window, uint32_t factor,
                              uint32_t left, uint32_t top)
{
    for (uint32_t y = 0; y < window.height; ++y)
        for (uint32_t x = 0; x < window.width; ++x) {
            const uint8_t* got = &window.rgb[(size_t{y} * window.width + x) * 3];
            static constexpr uint8_t BLACK[3] = {0, 0, 0};
            const uint8_t* want = BLACK;
            if (x >= left && y >= top && (x - left) / factor < screen.width &&
                (y - top) / factor < screen.height)
                want = &screen.rgb[(size_t{(y - top) / factor} * screen.width + (x - left) / factor) * 3];
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                std::ostringstream out;
                out << "window pixel (" << x << "," << y << ") is " << int(got[0]) << "," << int(got[1])
                    << "," << int(got[2]) << ", expected " << int(want[0]) << "," << int(want[1]) << ","
                    << int(want[2]);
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
        ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); }))
            << "the scripted key was never read";
        type_keys(window, c.keys);
        const std::optional<int> code = viewer.wait_exit(15);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 0) << support::read_text(dir.file("err.txt"));
        std::vector<int> expected = SCRIPTED_RIGHT;
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
        EXPECT_EQ(key_codes(log), expected) << "got " << codes_text(key_codes(log));
    }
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
    const Case cases[] = {
        {"-m112", "mode 112h 640x480x24", 640, 480},
        {"-m101", "mode 101h 640x480x8", 640, 480},
        {"-m110", "mode 110h 640x480x15", 640, 480},
        {"-m111", "mode 111h 640x480x16", 640, 480},
        {"-m120", "mode 120h 640x480x32", 640, 480},
        {"-m103", "mode 103h 800x600x8", 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::filesystem::remove(log);
        std::filesystem::remove_all(snapshots);
        std::filesystem::create_directory(snapshots);
        Viewer viewer({c.option, picture}, environment("right"), dir.file("err.txt"));
        const Window window = wait_for_window();
        ASSERT_NE(window, 0u) << "no window appeared";
        EXPECT_EQ(desktop.title(window), std::string("Morvane - fixture.jpg - ") + c.title);
        ASSERT_TRUE(wait_for(15, [&] { return log_has_line(log, "KEY 77"); }))
            << "the scripted key was never read";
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
                             : "window is " + std::to_string(shown.width) + "x" +
                                   std::to_string(shown.height);
            return difference.empty();
        });
        type_keys(window, {"q"});
        const std::optional<int> code = viewer.wait_exit(15);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 0);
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

TEST_F(WindowTest, ClosingTheWindowWhileDecodingEndsAsEsc)
{
    const std::string large = dir.file("large.jpg");
    write_large_jpeg(large, 6000, 24000);
    Viewer viewer({"-z", large}, environment(""), dir.file("err.txt"));
    const Window window = wait_for_window();
    ASSERT_NE(window, 0u) << "no window appeared";
    desktop.close(window);
    const std::optional<int> code = viewer.wait_exit(60);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    const std::vector<int> keys = key_codes(log);
    EXPECT_EQ(*code, 255) << "keys read: " << codes_text(keys)
                          << "(a key loop read means decoding ended before the close)";
    EXPECT_EQ(keys, std::vector<int>{27});
    EXPECT_EQ(last_mode_set(log), 0x03) << "the text mode was not restored";
    EXPECT_TRUE(std::filesystem::exists(snapshots + "/final.png"));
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

TEST(WindowWithoutDisplay, OneMessageAndExitCodeOne)
{
    struct Case {
        const char* name;
        support::Env display;  // besides MORVANE_DISPLAY=window and the log
    };
    // run_program passes no DISPLAY or WAYLAND_DISPLAY of its own to the
    // child. Display 4711 has no server: nothing listens on its socket.
    const Case cases[] = {
        {"neither DISPLAY nor WAYLAND_DISPLAY", {}},
        {"DISPLAY names a server that is not there", {{"DISPLAY", ":4711"}}},
    };
    support::TempDir dir;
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
        EXPECT_NE(lines[0].find("window"), std::string::npos) << lines[0];
        EXPECT_TRUE(!std::filesystem::exists(log) || support::read_text(log).empty())
            << "the program ran: " << support::read_text(log);
    }
}

}  // namespace
