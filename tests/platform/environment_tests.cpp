// Reading the emulated PC's configuration from the MORVANE_* environment:
// values taken as given, and each malformed one refused with one message
// and exit code 1.

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "support/run_program.h"

namespace {

// A variable that a test sets must be listed here, or its value would leak into later tests and
// the user's own setting would not be put back.
const char* const VARIABLES[] = {
    "MORVANE_DISPLAY",    "MORVANE_CARD",       "MORVANE_KEYS",   "MORVANE_SNAPSHOTS",    "MORVANE_BIOS_LOG",
    "MORVANE_FAIL_ALLOC", "MORVANE_DOS_MEMORY", "MORVANE_MEMORY", "MORVANE_COMMIT_AHEAD", "DISPLAY",
    "WAYLAND_DISPLAY"};

// Runs each test with the listed variables unset, whatever the shell had in them, and puts the old
// values back afterwards.
class Environment : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : VARIABLES) {
            const char* value = std::getenv(name);
            // Copied into a string, since the pointer from getenv may not outlast a change to the
            // environment. An empty optional means the variable was unset, which is not the same
            // as set to an empty text.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        // A variable that was unset before is removed again, not left with what the test gave it.
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // Each call reads the environment anew, so a test may change a variable and read again.
    static pc::Config read() { return pc::config_from_environment(); }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Nothing set but the display kind (without it and without a desktop the
// run is refused, below).
TEST_F(Environment, DefaultsWithNothingSet)
{
    setenv("MORVANE_DISPLAY", "headless", 1);
    const pc::Config config = read();
    EXPECT_EQ(config.card_name, "default");
    EXPECT_EQ(config.card.modes.size(), pc::default_card().modes.size());
    EXPECT_TRUE(config.key_script.empty());
    EXPECT_TRUE(config.snapshot_dir.empty());
    EXPECT_TRUE(config.bios_log_path.empty());
    EXPECT_TRUE(config.fail_sites.empty());
    // 524288 bytes are 512 KB.
    EXPECT_EQ(config.dos_memory, 524288u);
    // No exact limit is expected here, only one above zero and no more than 4 GB - 1.
    EXPECT_LE(config.memory_limit, 0xFFFFFFFFull);
    EXPECT_GT(config.memory_limit, 0u);
    EXPECT_TRUE(config.commit_ahead);
}

TEST_F(Environment, ValuesAreTakenAsGiven)
{
    support::TempDir dir;
    const std::string card = dir.file("my.card");
    // One mode and 2048 KB differ from the default card's 29 modes and 16384 KB, so the checks
    // below can tell which card was taken.
    support::write_text(card, "memory 2048\nmode 101 640x480 bpp=8\n");
    setenv("MORVANE_CARD", card.c_str(), 1);
    setenv("MORVANE_DISPLAY", "window", 1);
    setenv("MORVANE_KEYS", "after:3 right*2 q", 1);
    setenv("MORVANE_SNAPSHOTS", "/tmp/shots", 1);
    setenv("MORVANE_BIOS_LOG", "/tmp/bios.log", 1);
    // The empty name between the two commas is dropped, leaving two sites.
    setenv("MORVANE_FAIL_ALLOC", "V-1,,Z-2", 1);
    setenv("MORVANE_DOS_MEMORY", "4096", 1);
    setenv("MORVANE_MEMORY", "123456789", 1);
    setenv("MORVANE_COMMIT_AHEAD", "off", 1);
    const pc::Config config = read();
    EXPECT_EQ(config.display, pc::DisplayKind::window);
    EXPECT_EQ(config.card_name, card);
    EXPECT_EQ(config.card.memory_kb, 2048u);
    ASSERT_EQ(config.card.modes.size(), 1u);
    EXPECT_EQ(config.key_script, "after:3 right*2 q");
    EXPECT_EQ(config.snapshot_dir, "/tmp/shots");
    EXPECT_EQ(config.bios_log_path, "/tmp/bios.log");
    EXPECT_EQ(config.fail_sites, (std::vector<std::string>{"V-1", "Z-2"}));
    EXPECT_EQ(config.dos_memory, 4096u);
    EXPECT_EQ(config.memory_limit, 123456789u);
    EXPECT_FALSE(config.commit_ahead);
    // The default is on as well, but here the word itself has to be accepted, after off was seen
    // to work.
    setenv("MORVANE_COMMIT_AHEAD", "on", 1);
    EXPECT_TRUE(read().commit_ahead);
}

TEST_F(Environment, MemoryAboveTheAddressSpaceIsCutToIt)
{
    setenv("MORVANE_DISPLAY", "headless", 1);
    // 8589934592 is 8 GB, twice the address space. It is lowered to 4 GB - 1 and not refused.
    setenv("MORVANE_MEMORY", "8589934592", 1);
    EXPECT_EQ(read().memory_limit, 0xFFFFFFFFull);
}

TEST_F(Environment, DisplayFollowsTheDesktopWhenUnset)
{
    // A null pointer leaves that variable unset for the case.
    struct Case {
        const char* display;
        const char* wayland;
        const char* keys;
        pc::DisplayKind expected;
    };
    // Either desktop variable alone is enough for a window, and a key script does not change that.
    // Without a desktop, a key script makes the run headless.
    const Case cases[] = {{nullptr, nullptr, "q", pc::DisplayKind::headless},
                          {":0", nullptr, nullptr, pc::DisplayKind::window},
                          {nullptr, "wayland-0", nullptr, pc::DisplayKind::window},
                          {":0", nullptr, "q", pc::DisplayKind::window}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
                                        << (c.keys ? c.keys : "-"));
        // All three are cleared first, or a value from the case before would decide this one.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("MORVANE_KEYS");
        if (c.display) setenv("DISPLAY", c.display, 1);
        if (c.wayland) setenv("WAYLAND_DISPLAY", c.wayland, 1);
        if (c.keys) setenv("MORVANE_KEYS", c.keys, 1);
        EXPECT_EQ(read().display, c.expected);
    }
    unsetenv("MORVANE_KEYS");
    setenv("DISPLAY", ":0", 1);
    // An explicit choice wins over the desktop that DISPLAY announces.
    setenv("MORVANE_DISPLAY", "headless", 1);
    EXPECT_EQ(read().display, pc::DisplayKind::headless);
    // Headless asked for, without a desktop or keys, runs as asked.
    unsetenv("DISPLAY");
    EXPECT_EQ(read().display, pc::DisplayKind::headless);
    // Nothing asked for, no desktop and no keys: nobody could see the run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // WAYLAND_DISPLAY is unset already, as the last case above had none, so nothing is left to
    // choose a display by.
    unsetenv("MORVANE_DISPLAY");
    // The read runs in a child process, so its exit does not end the suite; the pattern is matched
    // against what the child wrote to stderr.
    EXPECT_EXIT(read(), testing::ExitedWithCode(1),
                "^morvane: there is no display to show the screen on .*MORVANE_DISPLAY=headless.*MORVANE_KEYS\n$");
}

// Most rows leave the display unset, which without a desktop is itself a reason to refuse. Each
// pattern therefore asks for the bad value's own message, so the other refusal cannot pass for it.
TEST_F(Environment, MalformedValuesEndWithOneMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    support::TempDir dir;
    const std::string bad_card = dir.file("bad.card");
    // The first line is good and the unknown word is on the second, so the message has to say 2.
    support::write_text(bad_card, "mode 101 640x480 bpp=8\nmode 112 640x480 bpp=24 depth=3\n");
    struct Case {
        const char* name;
        std::string value;
        std::string message;  // a regular expression for stderr
    };
    // 255 is one byte short of the 256 that the info block takes. In "V-1,V1" the first site is
    // known, yet the one unknown name is enough to refuse the whole list.
    const Case cases[] = {
        {"MORVANE_CARD", dir.file("missing.card"),
         "^morvane: cannot read card file .*missing\\.card: No such file or directory\n$"},
        {"MORVANE_CARD", bad_card, "^morvane: .*bad\\.card:2: .*depth.*\n$"},
        {"MORVANE_KEYS", "right foo", "^morvane: .*'foo'.*\n$"},
        {"MORVANE_DISPLAY", "tv", "^morvane: MORVANE_DISPLAY .*'tv'.*\n$"},
        {"MORVANE_MEMORY", "12k", "^morvane: MORVANE_MEMORY .*'12k'.*\n$"},
        {"MORVANE_DOS_MEMORY", "-1", "^morvane: MORVANE_DOS_MEMORY .*'-1'.*\n$"},
        {"MORVANE_DOS_MEMORY", "255",
         "^morvane: MORVANE_DOS_MEMORY=255 is too little conventional memory: the video BIOS's info block alone takes "
         "256 bytes\n$"},
        {"MORVANE_COMMIT_AHEAD", "0", "^morvane: MORVANE_COMMIT_AHEAD must be on or off, not '0'\n$"},
        {"MORVANE_FAIL_ALLOC", "V-1,V1",
         "^morvane: MORVANE_FAIL_ALLOC: unknown allocation site 'V1' \\(the sites .*\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "=" << c.value);
        setenv(c.name, c.value.c_str(), 1);
        EXPECT_EXIT(read(), testing::ExitedWithCode(1), c.message);
        // Removed at once, so that the next row's variable is the only malformed one.
        unsetenv(c.name);
    }
}

}  // namespace
