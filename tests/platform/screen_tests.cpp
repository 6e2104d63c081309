// What the screen shows: pixels of every depth through the DAC or the
// mode's masks, in screen_rgb and in the PNG snapshots taken at key reads
// and when the last VESA screen is replaced.

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/bios_helpers.h"
#include "support/png_image.h"
#include "support/run_program.h"

namespace {

using namespace platform_test;

struct ColourCase {
    const char* name;
    const char* mode_line;       // one mode 150h, three pixels wide
    std::vector<uint8_t> pixel;  // bytes of the middle pixel
    uint8_t r, g, b;             // what it shows
};

// DAC entry 5 is loaded with 63, 32, 1 before 8-bit cases are drawn.
// clang-format off
const ColourCase COLOUR_CASES[] = {
    {"8 bpp through the DAC", "mode 150 3x1 bpp=8", {5}, 255, 130, 4},
    // 15 bpp: red 10101, green 00110, blue 11111.
    {"15 bpp", "mode 150 3x1 bpp=15", {0xDF, 0x54}, 0xAD, 0x31, 0xFF},
    // 16 bpp: red 10001, green 101010, blue 00001.
    {"16 bpp", "mode 150 3x1 bpp=16", {0x41, 0x8D}, 0x8C, 0xAA, 0x08},
    {"16 bpp, masks reported as 0", "mode 150 3x1 bpp=16 red=0@0 green=0@0 blue=0@0", {0x41, 0x8D},
     0x8C, 0xAA, 0x08},
    {"15 bpp, masks reported as 0", "mode 150 3x1 bpp=15 red=0@0 green=0@0 blue=0@0", {0xDF, 0x54},
     0xAD, 0x31, 0xFF},
    {"24 bpp", "mode 150 3x1 bpp=24", {0x10, 0x20, 0x30}, 0x30, 0x20, 0x10},
    {"24 bpp, red lowest", "mode 150 3x1 bpp=24 red=8@0 blue=8@16", {0x10, 0x20, 0x30}, 0x10, 0x20, 0x30},
    {"32 bpp", "mode 150 3x1 bpp=32", {0x01, 0x02, 0x03, 0xFF}, 3, 2, 1},
    {"32 bpp, masks reported as 0", "mode 150 3x1 bpp=32 red=0@0 green=0@0 blue=0@0",
     {0x01, 0x02, 0x03, 0xFF}, 3, 2, 1},
    // A 3-bit field 101 widens to 10110110; the other fields are empty.
    {"3-bit red", "mode 150 3x1 bpp=16 red=3@13 green=0@0 blue=0@0", {0x00, 0xA0}, 0xB6, 0, 0},
    // A 12-bit field shows its top 8 bits.
    {"12-bit green", "mode 150 3x1 bpp=16 red=0@0 green=12@4 blue=0@0", {0x5F, 0xAB}, 0, 0xAB, 0},
    {"12 bpp has no usual masks", "mode 150 3x1 bpp=12", {0xFF, 0xFF}, 0, 0, 0},
};
// clang-format on

pc::Card card_of(const std::string& text)
{
    pc::Card card;
    std::string error;
    EXPECT_TRUE(pc::parse_card(text, "test.card", card, error)) << error;
    return card;
}

// Boots the card, sets mode 150h and draws the case's pixel at x = 1.
void draw_case(const ColourCase& c, const std::string& snapshot_dir = "", const std::string& keys = "")
{
    pc::Config config;
    config.card = card_of(std::string(c.mode_line) + "\n");
    config.snapshot_dir = snapshot_dir;
    config.key_script = keys;
    pc::boot(config);
    int10(0x4F02, 0x150);
    const Block block = alloc_paragraphs(1);
    uint8_t* table = pc::linear(uint32_t{block.segment} * 16);
    table[0] = 63, table[1] = 32, table[2] = 1;
    real_int10(0x1012, 5, 1, 0, block.segment, 0);
    std::memcpy(pc::linear(0xA0000) + c.pixel.size(), c.pixel.data(), c.pixel.size());
}

void expect_pixels(const std::vector<uint8_t>& rgb, const ColourCase& c)
{
    ASSERT_EQ(rgb.size(), 9u);
    const std::vector<uint8_t> expected{0, 0, 0, c.r, c.g, c.b, 0, 0, 0};
    EXPECT_EQ(rgb, expected);
}

TEST(Screen, ColoursFollowTheDacOrTheMasks)
{
    for (const ColourCase& c : COLOUR_CASES) {
        SCOPED_TRACE(c.name);
        draw_case(c);
        // Black at x = 0 and 2: DAC entry 0 and all-zero fields.
        expect_pixels(pc::screen_rgb(), c);
    }
}

TEST(Screen, SnapshotsShowTheSameColours)
{
    for (const ColourCase& c : COLOUR_CASES) {
        SCOPED_TRACE(c.name);
        support::TempDir dir;
        draw_case(c, dir.path().string(), "x");
        pc::key_read();
        const support::RgbImage png = support::read_png(dir.file("0001.png"));
        EXPECT_EQ(png.width, 3u);
        EXPECT_EQ(png.height, 1u);
        expect_pixels(png.rgb, c);
    }
}

TEST(Screen, SnapshotsAtKeyReadsSkipTheScanCodeRead)
{
    support::TempDir dir;
    pc::Config config;
    config.snapshot_dir = dir.path().string();
    config.key_script = "a up b c";
    pc::boot(config);
    pc::key_read();  // text mode: no snapshot
    EXPECT_FALSE(std::filesystem::exists(dir.file("0001.png")));
    int10(0x4F02, 0x101);
    pc::linear(0xA0000)[0] = 15;  // white in the default palette
    EXPECT_EQ(pc::key_read(), 0);
    EXPECT_EQ(pc::key_read(), 72);
    EXPECT_TRUE(std::filesystem::exists(dir.file("0001.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("0002.png"))) << "none for the scan code";
    pc::linear(0xA0000)[1] = 15;
    EXPECT_EQ(pc::key_read(), 'b');
    const support::RgbImage first = support::read_png(dir.file("0001.png"));
    const support::RgbImage second = support::read_png(dir.file("0002.png"));
    ASSERT_EQ(first.width, 640u);
    ASSERT_EQ(first.height, 480u);
    // The screen as it was when each key was asked for.
    EXPECT_EQ(first.rgb[0], 255);
    EXPECT_EQ(first.rgb[3], 0);
    EXPECT_EQ(second.rgb[3], 255);
    EXPECT_FALSE(std::filesystem::exists(dir.file("final.png")));
    int10(0x0003);
    ASSERT_TRUE(std::filesystem::exists(dir.file("final.png")));
    const support::RgbImage final_screen = support::read_png(dir.file("final.png"));
    EXPECT_EQ(final_screen.width, 640u);
    EXPECT_EQ(final_screen.rgb[3], 255) << "the last VESA screen, before the mode set cleared it";
    pc::key_read();
    EXPECT_FALSE(std::filesystem::exists(dir.file("0003.png"))) << "text mode again";
}

TEST(Screen, FinalSnapshotOnlyWhenAVesaModeIsLeft)
{
    support::TempDir dir;
    pc::Config config;
    config.snapshot_dir = dir.path().string();
    pc::boot(config);
    int10(0x0013);
    int10(0x0003);
    EXPECT_FALSE(std::filesystem::exists(dir.file("final.png"))) << "no VESA mode yet";
    int10(0x4F02, 0x101);
    int10(0x4F02, 0x112);
    EXPECT_FALSE(std::filesystem::exists(dir.file("final.png"))) << "VESA to VESA";
    int10(0x4F02, 0x0003);
    const support::RgbImage final_screen = support::read_png(dir.file("final.png"));
    EXPECT_EQ(final_screen.width, 640u) << "mode 112h was the last";
    EXPECT_EQ(final_screen.height, 480u);
}

TEST(Screen, PixelsPastTheCardsMemoryShowBlack)
{
    // A pitch smaller than the row lets the row run off a 1 KB card.
    pc::Config config;
    config.card = card_of("memory 1\nmode 150 300x1 bpp=32 pitch=1\n");
    pc::boot(config);
    int10(0x4F02, 0x150);
    std::memset(pc::linear(0xA0000), 0xFF, 65536);
    const std::vector<uint8_t> rgb = pc::screen_rgb();
    ASSERT_EQ(rgb.size(), 900u);
    for (size_t x = 0; x < 300; ++x) {
        SCOPED_TRACE(testing::Message() << "x " << x);
        const uint8_t expected = x * 4 + 4 <= 1024 ? 0xFF : 0;
        EXPECT_EQ(rgb[x * 3], expected);
        EXPECT_EQ(rgb[x * 3 + 2], expected);
    }
}

}  // namespace
