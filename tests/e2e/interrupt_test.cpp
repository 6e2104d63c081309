// SIGINT, SIGTERM and SIGHUP: the keyboard of a process told to stop, and the
// viewer ending through its exit path when a signal comes while decoding, in
// the key loop, or while a key read waits on the window.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/jpeg_edit.h"
#include "support/viewer.h"
#include "support/x_server.h"

using namespace support;

namespace {

bool has_line(const std::string& text, const std::string& prefix) { return find_line(split_lines(text), prefix) >= 0; }

// The keyboard of a process told to stop: a key waits at every test, the
// first read gives Esc and every later one q, whatever the script says.
TEST(Interrupts, SignalLeadsTheKeyboardOut)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        pc::Config config;
        config.key_script = "a b c";
        pc::boot(config);
        struct sigaction before = {};
        sigaction(sig, nullptr, &before);
        pc::install_interrupt_handlers();
        EXPECT_FALSE(pc::key_waiting());
        EXPECT_EQ(pc::key_read(), 'a');
        raise(sig);
        EXPECT_TRUE(pc::interrupt_requested());
        EXPECT_TRUE(pc::key_waiting());
        EXPECT_EQ(pc::key_read(), 27);
        EXPECT_TRUE(pc::key_waiting());
        EXPECT_EQ(pc::key_read(), 'q');
        // A second signal, as while the program leaves, is noted the same
        // way and changes nothing (the default would end this process).
        raise(sig);
        EXPECT_TRUE(pc::key_waiting());
        EXPECT_EQ(pc::key_read(), 'q');
        sigaction(sig, &before, nullptr);
        pc::boot(config);
        EXPECT_FALSE(pc::interrupt_requested()) << "a boot must start without a noted signal";
        EXPECT_EQ(pc::key_read(), 'a');
    }
}

// A stop signal ignored when the handlers are installed (nohup, a
// background job of a script) stays ignored; the others are handled.
TEST(Interrupts, SignalIgnoredAtStartStaysIgnored)
{
    for (const int ignored : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(ignored));
        pc::Config config;
        config.key_script = "a";
        pc::boot(config);
        struct sigaction before[3] = {};
        const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
        for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &before[i]);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(ignored, &ignore, nullptr);
        pc::install_interrupt_handlers();
        raise(ignored);
        EXPECT_FALSE(pc::interrupt_requested());
        EXPECT_FALSE(pc::key_waiting());
        EXPECT_EQ(pc::key_read(), 'a');
        for (const int sig : signals) {
            struct sigaction now = {};
            sigaction(sig, nullptr, &now);
            EXPECT_EQ(now.sa_handler == SIG_IGN, sig == ignored) << strsignal(sig);
        }
        const int other = ignored == SIGTERM ? SIGHUP : SIGTERM;
        raise(other);
        EXPECT_TRUE(pc::interrupt_requested()) << strsignal(other) << " was not handled";
        for (int i = 0; i < 3; ++i) sigaction(signals[i], &before[i], nullptr);
        pc::boot(config);
    }
}

// `count` scripted keys each waiting at once, so that every decoded row
// reads one (and logs it); 'x' means nothing to the viewer.
std::string typed_ahead_keys(int count)
{
    std::string keys;
    for (int i = 0; i < count; ++i) keys += "after:0 x ";
    return keys;
}

// SIGINT, SIGTERM and SIGHUP, while decoding and in the key loop, end the program
// through its exit path: text mode back, then the held-back message. The
// BIOS log shares the child's standard error; as the test stops reading it,
// the child stalls within a few hundred rows or keys, so the signal always
// finds it where the case says.
TEST(Interrupts, SignalsEndThroughTheExitPath)
{
    const std::vector<uint8_t> tall = warned_picture(64, 3000);
    const std::vector<uint8_t> small = warned_picture(64, 48);
    const Decoded tall_ref = reference_decode(tall);
    const Decoded small_ref = reference_decode(small);
    ASSERT_EQ(tall_ref.messages.size(), 1u);
    ASSERT_EQ(small_ref.messages.size(), 1u);
    struct Case {
        const char* name;
        int sig;
        const std::vector<uint8_t>& bytes;
        std::string keys;
        long keys_before;  // keys read (one a row while decoding) before the signal is sent
        int exit_code;
        std::string message;
    };
    // clang-format off
    const Case cases[] = {
        {"SIGTERM while decoding", SIGTERM, tall, typed_ahead_keys(2000), 40, 255,
         tall_ref.messages[0]},
        {"SIGINT while decoding", SIGINT, tall, typed_ahead_keys(2000), 40, 255,
         tall_ref.messages[0]},
        {"SIGHUP while decoding", SIGHUP, tall, typed_ahead_keys(2000), 40, 255,
         tall_ref.messages[0]},
        // No key waits while decoding: the first x is read by the key loop.
        {"SIGTERM in the key loop", SIGTERM, small, "x*3000", 1, 2, small_ref.messages[0]},
        {"SIGINT in the key loop", SIGINT, small, "x*3000", 1, 2, small_ref.messages[0]},
        {"SIGHUP in the key loop", SIGHUP, small, "x*3000", 1, 2, small_ref.messages[0]},
    };
    // clang-format on
    TempDir dir;
    const std::string card = write_test_card(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("signal.jpg");
        write_file(file, c.bytes);
        Child child = start_child(
            {"-m112", file}, {{"MORVANE_CARD", card}, {"MORVANE_BIOS_LOG", "/dev/stderr"}, {"MORVANE_KEYS", c.keys}});
        ASSERT_GT(child.pid, 0);
        const bool reached = read_until(child, [&](const std::string& text) {
            const std::vector<std::string> lines = split_lines(text);
            return find_line(lines, vbe_set_line(0x112)) >= 0 && count_lines(lines, "KEY 120") >= c.keys_before;
        });
        EXPECT_TRUE(reached) << "the program never got there";
        kill(child.pid, c.sig);
        const int code = finish(child);
        EXPECT_EQ(code, c.exit_code);
        const std::vector<std::string> lines = split_lines(child.text);
        const long escape = find_line(lines, "KEY 27");
        ASSERT_GE(escape, 0) << "the signal did not reach the keyboard";
        EXPECT_LT(count_lines(lines, "KEY 120"), 1500) << "the script ran to its end first";
        EXPECT_EQ(find_line(lines, "KEY 120", escape), -1) << "keys counted after the signal";
        const long restore = find_text_restore(lines, escape);
        ASSERT_GE(restore, 0) << "text mode was not restored";
        std::vector<std::string> messages;
        for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
            if (is_log_line(lines[i])) continue;
            messages.push_back(lines[i]);
            EXPECT_GT(i, restore) << "a message was printed on the graphics screen";
        }
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
}

// A key read that waits on the window's keyboard wakes for the signal.
TEST(Interrupts, WaitingWindowWakesForSignal)
{
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "the X server did not start";
    TempDir dir;
    const std::string file = dir.file("window.jpg");
    write_file(file, encode_jpeg(make_photo(80, 60, 13)));
    Child child = start_child({"-m112", file}, {{"MORVANE_CARD", write_test_card(dir)},
                                                {"MORVANE_DISPLAY", "window"},
                                                {"DISPLAY", x.display},
                                                {"MORVANE_BIOS_LOG", "/dev/stderr"},
                                                {"MORVANE_KEYS", "x"},
                                                // A sanitizer build would count the blocks the
                                                // desktop libraries keep until exit.
                                                {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_GT(child.pid, 0);
    // The scripted x is read first; the next read waits for the window.
    const bool reached = read_until(child, [](const std::string& text) { return has_line(text, "KEY 120"); });
    ASSERT_TRUE(reached) << child.text;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child.pid, SIGTERM);
    const int code = finish(child);
    EXPECT_EQ(code, 0) << child.text;
    const std::vector<std::string> lines = split_lines(child.text);
    const long escape = find_line(lines, "KEY 27");
    ASSERT_GE(escape, 0) << "the waiting read did not give Esc";
    EXPECT_GE(find_text_restore(lines, escape), 0) << "text mode was not restored";
}

}  // namespace
