// The display check: reading the mode's layout into the display record,
// the numbered failure cases, the messages, and the info blocks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "support/vesa_machine.h"
#include "vesa/bios_services.h"

using namespace vesa_test;

namespace {

// Tests how the program turns a VBE mode description into its display record, and how it refuses
// modes it cannot use. The layout tests write a ModeInfoBlock straight into mode_block and call
// derive_display_mode or match_layout; later ones go through the emulated BIOS with check_display,
// detect_vbe and vbe_mode_info. Results land in globals such as display_mode, options and
// pixel_packing, and the layout tests must boot the machine and allocate the block before writing
// to it. Refusals end the process and therefore run as death tests.
struct Masks {
    uint8_t red_size, red_pos, green_size, green_pos, blue_size, blue_pos;
};
constexpr Masks NO_MASKS = {0, 0, 0, 0, 0, 0};

// Puts a ModeInfoBlock of 640x480 with `bpp` and `masks` into mode_block.
void write_mode_info(uint8_t bpp, const Masks& masks) {
    // mode_block must already be allocated, because the finished record is copied into its memory.
    // Zeroing first gives the fields not set below a known value.
    ModeInfoBlock info;
    std::memset(&info, 0, sizeof info);
    info.win_granularity = 64;
    info.win_size = 64;
    info.win_a_segment = 0xA000;
    info.x_resolution = 640;
    info.y_resolution = 480;
    // Rounded up to whole bytes: 15 bits give (15 + 7) / 8 = 2 bytes and a line of 1280, and 255
    // bits give 32 bytes and 20480, which still fits 16 bits.
    info.bytes_per_scan_line = static_cast<uint16_t>(640 * ((bpp + 7) / 8));
    info.bits_per_pixel = bpp;
    info.red_mask_size = masks.red_size;
    info.red_field_position = masks.red_pos;
    info.green_mask_size = masks.green_size;
    info.green_field_position = masks.green_pos;
    info.blue_mask_size = masks.blue_size;
    info.blue_field_position = masks.blue_pos;
    std::memcpy(real_block_memory(mode_block), &info, sizeof info);
}

struct LayoutCase {
    const char* name;
    uint8_t bpp;
    Masks masks;
    int result;  // derive_display_mode
    uint32_t bits_per_pixel;
    int swap;
};

// The failure numbers of the layouts follow a pattern: the tens tell the depth (1 for 16 bits, 2
// for 15, 3 for 24, 4 for 32) and the units the first wrong property, from 2 to 7: red, green and
// blue size, then red, green and blue position. A 16-bit mode with 5-bit green is judged as 15
// bits, so its wrong blue size gives 24, not 14.
TEST(DeriveDisplayMode, AcceptsTheLayoutsItCanDrawAndNumbersTheRest) {
    const LayoutCase cases[] = {
        {"8 bits, no masks", 8, NO_MASKS, 0, 8, 0},
        {"4 bits passes the layout step", 4, NO_MASKS, 0, 4, 0},
        {"16 bits 5:6:5", 16, {5, 11, 6, 5, 5, 0}, 0, 16, 0},
        {"16 bits, no masks: 5:6:5", 16, NO_MASKS, 0, 16, 0},
        {"16 bits reporting 5:5:5 is 15", 16, {5, 10, 5, 5, 5, 0}, 0, 15, 0},
        {"15 bits 5:5:5", 15, {5, 10, 5, 5, 5, 0}, 0, 15, 0},
        {"15 bits, no masks", 15, NO_MASKS, 0, 15, 0},
        {"12 bits, no masks: two bytes as 5:5:5", 12, NO_MASKS, 0, 15, 0},
        {"16: red size 6", 16, {6, 11, 6, 5, 5, 0}, 12, 0, 0},
        {"16: blue size 6", 16, {5, 11, 6, 5, 6, 0}, 14, 0, 0},
        {"16: red at 10", 16, {5, 10, 6, 5, 5, 0}, 15, 0, 0},
        {"16: green at 6", 16, {5, 11, 6, 6, 5, 0}, 16, 0, 0},
        {"16: blue at 1", 16, {5, 11, 6, 5, 5, 1}, 17, 0, 0},
        {"16 with 5-bit green, blue size 6: the 15-bit test", 16, {5, 10, 5, 5, 6, 0}, 24, 0, 0},
        {"16 with 5-bit green, red at 11", 16, {5, 11, 5, 5, 5, 0}, 25, 0, 0},
        {"15: red size 6", 15, {6, 10, 5, 5, 5, 0}, 22, 0, 0},
        {"15: green size 6", 15, {5, 10, 6, 5, 5, 0}, 23, 0, 0},
        {"15: blue size 4", 15, {5, 10, 5, 5, 4, 0}, 24, 0, 0},
        {"15: red at 11", 15, {5, 11, 5, 5, 5, 0}, 25, 0, 0},
        {"15: green at 6", 15, {5, 10, 5, 6, 5, 0}, 26, 0, 0},
        {"15: blue at 1", 15, {5, 10, 5, 5, 5, 1}, 27, 0, 0},
        {"24 blue low", 24, {8, 16, 8, 8, 8, 0}, 0, 24, 0},
        {"24, no masks: no swap", 24, NO_MASKS, 0, 24, 0},
        {"24 red low swaps", 24, {8, 0, 8, 8, 8, 16}, 0, 24, 1},
        {"24: red size 6", 24, {6, 0, 8, 8, 8, 16}, 32, 0, 0},
        {"24: green size 7", 24, {8, 0, 7, 8, 8, 16}, 33, 0, 0},
        {"24: blue size 7", 24, {8, 0, 8, 8, 7, 16}, 34, 0, 0},
        {"24: red at 8", 24, {8, 8, 8, 16, 8, 0}, 35, 0, 0},
        {"24: red 0, green 16, blue 8", 24, {8, 0, 8, 16, 8, 8}, 36, 0, 0},
        {"24: blue at 24", 24, {8, 0, 8, 8, 8, 24}, 37, 0, 0},
        {"32 blue low", 32, {8, 16, 8, 8, 8, 0}, 0, 32, 0},
        {"32, no masks: no swap", 32, NO_MASKS, 0, 32, 0},
        {"32 red low swaps", 32, {8, 0, 8, 8, 8, 16}, 0, 32, 1},
        {"32: red size 6", 32, {6, 0, 8, 8, 8, 16}, 42, 0, 0},
        {"32: green size 7", 32, {8, 0, 7, 8, 8, 16}, 43, 0, 0},
        {"32: blue size 7", 32, {8, 0, 8, 8, 7, 16}, 44, 0, 0},
        {"32: red at 8", 32, {8, 8, 8, 16, 8, 0}, 45, 0, 0},
        {"32: green at 16", 32, {8, 0, 8, 16, 8, 8}, 46, 0, 0},
        {"32: blue at 24", 32, {8, 0, 8, 8, 8, 24}, 47, 0, 0},
        {"0 bits", 0, NO_MASKS, 50, 0, 0},
        {"33 bits", 33, NO_MASKS, 50, 0, 0},
        {"255 bits", 255, NO_MASKS, 50, 0, 0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        boot_with({});
        ASSERT_EQ(0, alloc_real_block(296, mode_block));
        write_mode_info(c.bpp, c.masks);
        // Cleared so that packing left by an earlier row cannot satisfy the pack_pixel check.
        pixel_packing = PixelPacking{0, 0};

        EXPECT_EQ(c.result, derive_display_mode());
        if (c.result != 0) continue;
        EXPECT_EQ(c.bits_per_pixel, display_mode.bits_per_pixel);
        // Computed from the reported depth, not the final one: 12 bits take (12 + 7) / 8 = 2 bytes
        // though the mode is then treated as 15 bits.
        EXPECT_EQ((c.bpp + 7u) / 8u, display_mode.bytes_per_pixel);
        EXPECT_EQ(c.swap, options.swap_red_blue);
        if (display_mode.bytes_per_pixel == 2) {  // the packing follows the final bit count
            // Full red is 255 >> 3 = 31; shifted by 11 it is F800h, by 10 it is 7C00h.
            EXPECT_EQ(c.bits_per_pixel == 16 ? 0xF800 : 0x7C00, pack_pixel(255, 0, 0));
        }
    }
}

TEST(MatchLayout, AllZeroSizesMatchWithoutLookingFurther) {
    boot_with({});
    ASSERT_EQ(0, alloc_real_block(296, mode_block));
    // Position 9 fits none of the wanted 11, 5 and 0, so the result 1 shows that zero sizes settle
    // the match before positions count.
    write_mode_info(16, {0, 9, 0, 9, 0, 9});
    EXPECT_EQ(1, match_layout(5, 6, 5, 11, 5, 0));
    write_mode_info(16, {5, 11, 6, 5, 5, 0});
    EXPECT_EQ(0, match_layout(5, 6, 5, 11, 5, 0));
    // Green size 6 and red position 11 both differ from the wanted 5 and 10; the 3 names the green
    // size, as the units do in cases 23, 33 and 43.
    EXPECT_EQ(3, match_layout(5, 5, 5, 10, 5, 0)) << "green size is checked before red position";
}

TEST(DeriveDisplayMode, TakesGeometryFromTheModeInformation) {
    boot_with({});
    ASSERT_EQ(0, alloc_real_block(296, mode_block));
    ModeInfoBlock info;
    std::memset(&info, 0, sizeof info);
    info.win_granularity = 4;
    info.win_a_segment = 0xA800;
    info.x_resolution = 800;
    info.y_resolution = 600;
    info.bytes_per_scan_line = 2048;
    info.bits_per_pixel = 8;
    std::memcpy(real_block_memory(mode_block), &info, sizeof info);
    ASSERT_EQ(0, derive_display_mode());
    EXPECT_EQ(800u, display_mode.width);
    EXPECT_EQ(600u, display_mode.height);
    EXPECT_EQ(2048u, display_mode.bytes_per_line);
    // The mode information counts granularity in KB, so 4 becomes 4 x 1024 = 4096 bytes; on the
    // next line segment A800h times 16 is linear address A8000h.
    EXPECT_EQ(4096u, display_mode.granularity);
    EXPECT_EQ(0xA8000u, display_mode.window_base);
    EXPECT_EQ(1u, display_mode.bytes_per_pixel);
}

TEST(CheckDisplay, FindsAListedModeThroughTheBios) {
    pc::CardMode mode = card_mode(0x112, 640, 480, 24, 1920);
    mode.red_size = 8, mode.red_pos = 16, mode.green_size = 8, mode.green_pos = 8;
    mode.blue_size = 8, mode.blue_pos = 0;
    boot_with({card_mode(0x101, 640, 480, 8, 640), mode});
    check_display(0x112);
    EXPECT_EQ(640u, display_mode.width);
    EXPECT_EQ(480u, display_mode.height);
    EXPECT_EQ(24u, display_mode.bits_per_pixel);
    EXPECT_EQ(3u, display_mode.bytes_per_pixel);
    EXPECT_EQ(1920u, display_mode.bytes_per_line);
    EXPECT_EQ(65536u, display_mode.granularity);
    EXPECT_EQ(0xA0000u, display_mode.window_base);
    EXPECT_EQ(0, find_mode(0x10112)) << "only the low 16 bits of the number are compared";
    EXPECT_EQ(-1, find_mode(0x113));
}

// Given a bare string, EXPECT_EXIT would search for it as a regular expression, where the dots and
// the brackets of "(case 12)" have special meaning. A matcher made from the string demands that
// the whole error output equal it.
testing::Matcher<const std::string&> exactly(const std::string& text) {
    return testing::Matcher<const std::string&>(text);
}

struct RefusalCase {
    const char* name;
    std::function<void(pc::Config&)> adjust;
    uint32_t mode;
    std::string message;
};

// Each boot and check run in a child process, since the refusal exits. The 6-bit red yields the 12
// of the layout table inside the message, while four bits pass derive_display_mode with 0 and are
// refused with a message of their own.
TEST(CheckDisplayDeathTest, RefusesWithItsMessageAndExitCodeOne) {
    pc::CardMode red6 = card_mode(0x120, 640, 480, 16, 1280);
    red6.red_size = 6, red6.red_pos = 11, red6.green_size = 6, red6.green_pos = 5;
    red6.blue_size = 5, red6.blue_pos = 0;
    const pc::CardMode four_bit = card_mode(0x102, 800, 600, 4, 400);
    // clang-format off
    const RefusalCase cases[] = {
        {"no VBE", [](pc::Config& c) { c.card.vbe = false; }, 0x112,
         "VESA Super VGA BIOS not installed.\n"},
        {"no room for the info blocks", [](pc::Config& c) { c.dos_memory = 256; }, 0x112,
         "VESA Super VGA BIOS not installed.\n"},
        {"mode not listed", nullptr, 0x10F, "Video System not support VESA Video Mode 0x10f.\n"},
        {"16-bit mode with a 6-bit red", [red6](pc::Config& c) { c.card.modes = {red6}; }, 0x120,
         "This program not support this video card.(case 12)\n"
         "Please send a mail about your video card to morvane-cards@lists.morvane.org.\n"},
        {"4-bit mode", [four_bit](pc::Config& c) { c.card.modes = {four_bit}; }, 0x102,
         "This program supports 8 bits color mode and more.\n"},
    };
    // clang-format on
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                boot_with({}, c.adjust);
                check_display(c.mode);
            },
            testing::ExitedWithCode(1), exactly(c.message));
    }
}

// The two blocks would need 288 + 304 = 592 bytes and only 512 exist. BX counts 16-byte
// paragraphs: 12h is 18, or 288 bytes, and 13h is 19, or 304. The log must show the first
// allocation, the failed second and then the release of the first.
TEST(DetectVbe, LeavesNothingAllocatedWhenTheSecondBlockFails) {
    // Room for the 288-byte controller block but not also the 304-byte mode block.
    boot_with({}, [](pc::Config& c) { c.dos_memory = 512; });
    const size_t mark = pc::bios_log().size();
    EXPECT_EQ(-1, detect_vbe());
    const std::vector<std::string> calls = log_since(mark);
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(0u, calls[0].rfind("DPMI AX=0100 BX=0012 -> OK", 0)) << calls[0];
    EXPECT_EQ("DPMI AX=0100 BX=0013 -> FAIL", calls[1]);
    EXPECT_EQ(0u, calls[2].rfind("DPMI AX=0101", 0)) << calls[2];
    EXPECT_EQ(std::string::npos, calls[2].find("DX=0000")) << "the selector was freed";
}

// The field-by-field tests of the records compare two declarations and would pass if both were
// wrong alike; here the offsets are literal numbers. video_mode_ptr is four bytes at 0Eh, not a
// multiple of four, so ordinary alignment padding would push it to 10h.
TEST(CallStructures, AreLaidOutByteForByte) {
    EXPECT_EQ(0x00u, offsetof(RealModeCallStructure, edi));
    EXPECT_EQ(0x04u, offsetof(RealModeCallStructure, esi));
    EXPECT_EQ(0x08u, offsetof(RealModeCallStructure, ebp));
    EXPECT_EQ(0x10u, offsetof(RealModeCallStructure, ebx));
    EXPECT_EQ(0x14u, offsetof(RealModeCallStructure, edx));
    EXPECT_EQ(0x18u, offsetof(RealModeCallStructure, ecx));
    EXPECT_EQ(0x1Cu, offsetof(RealModeCallStructure, eax));
    EXPECT_EQ(0x20u, offsetof(RealModeCallStructure, flags));
    EXPECT_EQ(0x22u, offsetof(RealModeCallStructure, es));
    EXPECT_EQ(0x24u, offsetof(RealModeCallStructure, ds));
    EXPECT_EQ(0x2Eu, offsetof(RealModeCallStructure, sp));
    EXPECT_EQ(0x30u, offsetof(RealModeCallStructure, ss));
    EXPECT_EQ(0x0Eu, offsetof(VbeInfoBlock, video_mode_ptr));
    EXPECT_EQ(0x12u, offsetof(VbeInfoBlock, total_memory));
    EXPECT_EQ(0x04u, offsetof(ModeInfoBlock, win_granularity));
    EXPECT_EQ(0x08u, offsetof(ModeInfoBlock, win_a_segment));
    EXPECT_EQ(0x10u, offsetof(ModeInfoBlock, bytes_per_scan_line));
    EXPECT_EQ(0x12u, offsetof(ModeInfoBlock, x_resolution));
    EXPECT_EQ(0x14u, offsetof(ModeInfoBlock, y_resolution));
    EXPECT_EQ(0x19u, offsetof(ModeInfoBlock, bits_per_pixel));
    EXPECT_EQ(0x1Fu, offsetof(ModeInfoBlock, red_mask_size));
    EXPECT_EQ(0x24u, offsetof(ModeInfoBlock, blue_field_position));
}

TEST(RealInt10, PassesTheCallsRegistersAndGetsTheBiosAnswer) {
    pc::CardMode mode = card_mode(0x114, 800, 600, 16, 1600, 4);
    mode.red_size = 5, mode.red_pos = 11, mode.green_size = 6, mode.green_pos = 5;
    mode.blue_size = 5, mode.blue_pos = 0;
    boot_with({mode});
    RealBlock block;
    ASSERT_EQ(0, alloc_real_block(296, block));
    const size_t mark = pc::bios_log().size();
    // The low 16 bits are the AX of the answer: 4Fh in AL means the function is supported, and AH
    // is 0 for success and 1 for failure, as in the last check.
    EXPECT_EQ(0x004Fu, vbe_mode_info(0x114, block) & 0xFFFF);
    EXPECT_EQ(std::vector<std::string>{"RMINT10 AX=4F01 BX=0000 CX=0114 DX=0000"}, log_since(mark));
    const uint8_t* info = real_block_memory(block);
    // Read as raw bytes, low byte first, without help from ModeInfoBlock: 1600 is 0640h, so offset
    // 10h holds 40h and 11h holds 06h.
    EXPECT_EQ(4, info[0x04] | info[0x05] << 8);     // WinGranularity
    EXPECT_EQ(1600, info[0x10] | info[0x11] << 8);  // BytesPerScanLine
    EXPECT_EQ(800, info[0x12] | info[0x13] << 8);   // XResolution
    EXPECT_EQ(16, info[0x19]);                      // BitsPerPixel
    EXPECT_EQ(6, info[0x21]);                       // GreenMaskSize
    EXPECT_EQ(0x014Fu, vbe_mode_info(0x199, block) & 0xFFFF) << "an unlisted mode";
}

}  // namespace
