// The palette (DAC values, the grey ramp, the full upload) and the packing
// of 15- and 16-bit pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/pc.h"
#include "support/vesa_machine.h"
#include "vesa/bios_services.h"
#include "vesa/messages.h"

using namespace vesa_test;

namespace {

// The two low bits are dropped, not rounded: 3 becomes 0, 4 becomes 1 and 255 becomes 63.
TEST(AddPaletteComponent, KeepsTheTopSixBits) {
    boot_with({});
    const struct {
        int value;
        uint8_t dac;
    } cases[] = {{255, 63}, {3, 0}, {4, 1}, {128, 32}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The cases share one palette, so each component lands one place further on than the last.
        const uint32_t at = palette.filled;
        add_palette_component(c.value);
        EXPECT_EQ(at + 1, palette.filled);
        EXPECT_EQ(c.dac, palette.entries[at]);
    }
}

// 252 is stored as 63 and the surplus 4 would be stored as 1, so a last component that still reads
// 63 was not overwritten.
TEST(AddPaletteComponent, StopsAtTheEndOfTheTable) {
    boot_with({});
    for (int i = 0; i < 768; ++i) add_palette_component(252);
    add_palette_component(4);
    EXPECT_EQ(768u, palette.filled) << "a component past entry 255 was stored";
    EXPECT_EQ(63, palette.entries[767]);
}

// 200 colours fill 600 of the 768 components. Entries 200 to 255 must arrive as black, which shows
// that the upload covers the whole table and not just the filled part. Entry 100 is (100, 155,
// 244) and reaches the DAC as (25, 38, 61).
TEST(LoadPalette, UploadsAllEntriesOfAShortMap) {
    boot_with({});
    for (int i = 0; i < 200; ++i) {
        add_palette_component(i);
        add_palette_component(255 - i);
        add_palette_component((i * 5) & 0xFF);
    }
    load_palette();
    const uint8_t* dac = pc::dac();
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const int red = i < 200 ? i >> 2 : 0;
        const int green = i < 200 ? (255 - i) >> 2 : 0;
        const int blue = i < 200 ? ((i * 5) & 0xFF) >> 2 : 0;
        EXPECT_EQ(red, dac[3 * i]);
        EXPECT_EQ(green, dac[3 * i + 1]);
        EXPECT_EQ(blue, dac[3 * i + 2]);
    }
}

// Entry i becomes grey i >> 2 in all three components. The map's 200 would give 50, which is none
// of the expected greys, so a map that was left in place is noticed.
TEST(LoadPalette, GreyOutputReplacesTheMapByTheRamp) {
    boot_with({});
    for (int i = 0; i < 768; ++i) add_palette_component(200);
    options.grayscale = 1;
    load_palette();
    const uint8_t* dac = pc::dac();
    const struct {
        int entry;
        uint8_t grey;
    } cases[] = {{0, 0}, {3, 0}, {4, 1}, {128, 32}, {255, 63}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        for (int component = 0; component < 3; ++component) EXPECT_EQ(c.grey, dac[3 * c.entry + component]);
    }
}

TEST(LoadPalette, WithoutConventionalMemoryTheDacKeepsItsContents) {
    boot_with({}, [](pc::Config& c) { c.dos_memory = 512; });  // less than the 768-byte table
    vga_set_mode(0x13);
    const std::vector<uint8_t> before(pc::dac(), pc::dac() + 768);
    // Every entry is pure red, so an upload would turn the whole DAC to (63, 0, 0).
    for (int i = 0; i < 768; ++i) add_palette_component(i % 3 == 0 ? 255 : 0);
    const size_t mark = pc::bios_log().size();
    load_palette();
    EXPECT_EQ(before, std::vector<uint8_t>(pc::dac(), pc::dac() + 768));
    for (const std::string& line : log_since(mark))
        EXPECT_EQ(std::string::npos, line.find("AX=1012")) << "the DAC load was still made";
}

TEST(LoadPalette, AFailedLoadIsToldOnceARun) {
    boot_with({}, [](pc::Config& c) { c.dos_memory = 512; });
    vga_set_mode(0x13);
    // Empties the queue before the capture starts, so that the captured text can hold only what
    // the two loads below cause.
    print_held_messages();
    testing::internal::CaptureStderr();
    load_palette();
    load_palette();
    print_held_messages();
    EXPECT_EQ(PALETTE_FAILURE_MESSAGE, testing::internal::GetCapturedStderr());
    // Boots again without the small memory limit, so this load has room for its table.
    boot_with({});
    testing::internal::CaptureStderr();
    load_palette();
    print_held_messages();
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "a load that works is not told";
}

// The colour components are 8-bit values. The results are the same colour in 5-6-5 and in 5-5-5
// bits.
struct PackCase {
    uint32_t red, green, blue;
    uint16_t packed16, packed15;
};

// For 200 the top five bits are 25 and the top six are 50. In 16 bits that is 25 << 11 | 50 << 5 |
// 25 = 0xCE59, in 15 bits 25 << 10 | 25 << 5 | 25 = 0x6739. The colour (7, 3, 7) has only bits
// that are dropped, so it packs to 0.
TEST(PackPixel, PutsRedHighInBothLayouts) {
    // clang-format off
    const PackCase cases[] = {
        {255, 255, 255, 0xFFFF, 0x7FFF}, {255, 0, 0, 0xF800, 0x7C00}, {0, 255, 0, 0x07E0, 0x03E0},
        {0, 0, 255, 0x001F, 0x001F},     {128, 128, 128, 0x8410, 0x4210}, {7, 3, 7, 0, 0},
        {200, 200, 200, 0xCE59, 0x6739},
    };
    // clang-format on
    for (const PackCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue));
        // pack_pixel uses the layout chosen last, so the choice must come before each call.
        // Switching for every colour also tests going back from 15 to 16.
        choose_pixel_packing(16);
        EXPECT_EQ(c.packed16, pack_pixel(c.red, c.green, c.blue));
        choose_pixel_packing(15);
        EXPECT_EQ(c.packed15, pack_pixel(c.red, c.green, c.blue));
    }
}

}  // namespace
