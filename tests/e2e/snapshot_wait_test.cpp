// In a window, a key read's snapshot is written when the program asks for
// the key, before the read waits: while the user looks at the screen, the
// file already shows what they look at.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/viewer.h"
#include "support/x_server.h"

using namespace support;

namespace {

TEST(Snapshots, AKeyReadsSnapshotIsThereWhileItWaits)
{
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "the X server did not start";
    TempDir dir;
    const std::string file = dir.file("window.jpg");
    write_file(file, encode_jpeg(make_photo(80, 60, 17)));
    const std::string shots = dir.file("shots");
    Child child = start_child({"-m112", file}, {{"MORVANE_CARD", write_test_card(dir)},
                                                {"MORVANE_DISPLAY", "window"},
                                                {"DISPLAY", x.display},
                                                {"MORVANE_BIOS_LOG", "/dev/stderr"},
                                                {"MORVANE_SNAPSHOTS", shots},
                                                {"MORVANE_KEYS", "x"},
                                                {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_GT(child.pid, 0);
    // The scripted x answers the first read; the second waits for the window.
    ASSERT_TRUE(read_until(child, [](const std::string& text) { return find_line(split_lines(text), "KEY 120") >= 0; }))
        << child.text;
    const std::string waiting = shots + "/0002.png";
    bool written = false;
    for (int i = 0; i < 2000 && !written; ++i) {
        written = std::filesystem::exists(waiting);
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(written) << "no snapshot while the read waits";
    EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0) << "the program is no longer waiting";
    read_until(child, [](const std::string&) { return true; });
    EXPECT_EQ(count_lines(split_lines(child.text), "KEY "), 1) << "a second key was read: " << child.text;
    kill(child.pid, SIGTERM);
    EXPECT_EQ(finish(child), 0) << child.text;
    // What the file shows is the screen the user saw: nothing changed before the end.
    ASSERT_TRUE(written);
    EXPECT_TRUE(same_image(read_png(shots + "/final.png"), read_png(waiting)));
}

}  // namespace
