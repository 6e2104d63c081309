// The banked frame buffer: where runs land in video memory, which window
// moves they cost, and how the screen is cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/pc.h"
#include "support/vesa_machine.h"
#include "vesa/bios_services.h"

using namespace vesa_test;

namespace {

// Replays pixel runs and screen clears on an emulated card and compares video memory, the logged
// window moves and current_bank with values worked out by the tests. The tests share one method:
// note the length of the BIOS log, make the call, then look only at what was logged since. The
// bank held carries over from one run to the next within a case, so the order of the steps
// matters. start_mode gives each case a fresh machine.
struct RunStep {
    uint32_t x, y, count;
    std::vector<int> windows;  // the 4F05h positions this run alone must cause
};

// The runs of a case share one mode set, so the windows a step must cause depend on the bank the
// step before left. With pitch 2048 and 64K banks, row 31 ends at byte 65536 and stays in bank 0,
// row 32 begins bank 1, and row 33 needs no move.
struct RunCase {
    const char* name;
    pc::CardMode mode;
    std::vector<RunStep> runs;
};

// The values run from 1 to 251 and are never 0, so a byte that was not written stands out against
// cleared memory. A new seed shifts the sequence: seed 1 begins 32, 39, 46.
std::vector<uint8_t> pattern(size_t bytes, int seed) {
    std::vector<uint8_t> bytes_out(bytes);
    for (size_t i = 0; i < bytes; ++i) bytes_out[i] = static_cast<uint8_t>(1 + (i * 7 + seed * 31) % 251);
    return bytes_out;
}

// The bank has to be forgotten here, or a case whose first run lies in bank 0 could find that bank
// already held and log no window move.
void start_mode(const pc::CardMode& mode) {
    boot_with({mode});
    use_mode(mode);
    set_mode_and_forget_bank(mode.number);  // clears video memory, window at 0
}

// The expected windows follow from byte offsets. At pitch 1920, row 34 covers 65280 to 67199 and
// crosses 65536, hence banks 0 and 1. At pitch 7680 with 4K banks, row 1 covers 7680 to 15359 and
// touches banks 1, 2 and 3. In the pitch 1600 case, row 5 starts at 8000, still in bank 1 from row
// 2, so only the move to bank 2 is logged.
TEST(WriteRun, LandsAtItsOffsetAndMovesTheWindowOnlyWhenNeeded) {
    // clang-format off
    const RunCase cases[] = {
        {"the first run calls the BIOS even for bank 0", card_mode(0x101, 640, 480, 8, 640),
         {{10, 5, 100, {0}}, {0, 6, 640, {}}}},
        {"64K: a run ending exactly at the boundary, then one starting there",
         card_mode(0x117, 1024, 768, 16, 2048), {{0, 31, 1024, {0}}, {0, 32, 1024, {1}}, {0, 33, 1024, {}}}},
        {"64K: a run starting at a boundary", card_mode(0x117, 1024, 768, 16, 2048),
         {{0, 32, 1024, {1}}}},
        {"64K pitch 1920: a run crossing, and the next stays in the new bank",
         card_mode(0x112, 640, 480, 24, 1920), {{0, 34, 640, {0, 1}}, {0, 35, 640, {}}}},
        {"64K pitch 2560, 4 bytes: crossing from an x offset", card_mode(0x129, 640, 480, 32, 2560),
         {{300, 25, 200, {0, 1}}}},
        {"64K padded pitch: 6 bytes before the boundary, 24 after",
         card_mode(0x115, 800, 600, 24, 2560), {{510, 25, 10, {0, 1}}}},
        {"4K pitch 1600: crossings in successive banks", card_mode(0x114, 800, 600, 16, 1600, 4),
         {{0, 2, 800, {0, 1}}, {0, 5, 800, {2}}, {0, 7, 100, {}}}},
        {"4K pitch 1024: ending exactly at boundaries", card_mode(0x105, 1024, 768, 8, 1024, 4),
         {{0, 3, 1024, {0}}, {0, 4, 1024, {1}}, {512, 7, 512, {}}, {0, 8, 1, {2}}}},
        {"4K pitch 7680: a row longer than a bank is split at every boundary",
         card_mode(0x13A, 1920, 1080, 32, 7680, 4), {{0, 1, 1920, {1, 2, 3}}}},
    };
    // clang-format on
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        start_mode(c.mode);
        // Rounded up to whole bytes, so a 15-bit mode would count as 2.
        const uint32_t bytes_per_pixel = (c.mode.bpp + 7u) / 8u;
        int seed = 0;
        for (const RunStep& run : c.runs) {
            SCOPED_TRACE("run at (" + std::to_string(run.x) + ", " + std::to_string(run.y) + ")");
            const size_t mark = pc::bios_log().size();
            std::vector<uint8_t> pixels = pattern(run.count * bytes_per_pixel, ++seed);
            const std::vector<uint8_t> original = pixels;
            const size_t screen_bytes = size_t{c.mode.pitch} * c.mode.height;
            // The expectation starts from the memory as it was before the run, so a stray write
            // outside the run, or over an earlier one, shows up too.
            std::vector<uint8_t> expected(pc::video_memory(), pc::video_memory() + screen_bytes);
            const uint32_t offset = run.y * c.mode.pitch + run.x * bytes_per_pixel;
            std::copy(original.begin(), original.end(), expected.begin() + offset);

            write_run(run.x, run.y, run.count, pixels.data());

            EXPECT_EQ(windows_set_since(mark), run.windows);
            EXPECT_EQ(pixels, original) << "the caller's pixels were changed";
            const std::vector<uint8_t> screen(pc::video_memory(), pc::video_memory() + screen_bytes);
            // screen_bytes stands for no difference. Searching for one offset keeps a failure
            // short, where comparing the vectors directly would print the screen's contents.
            size_t first_wrong = screen_bytes;
            for (size_t i = 0; i < screen_bytes && first_wrong == screen_bytes; ++i)
                if (screen[i] != expected[i]) first_wrong = i;
            EXPECT_EQ(screen_bytes, first_wrong) << "video memory differs first at this offset";
            // The bank of the run's last byte, hence the - 1: a run that ends exactly at 65536 has
            // its last byte at 65535 and leaves bank 0 current.
            const int32_t last_bank = static_cast<int32_t>((offset + original.size() - 1) / (c.mode.gran_kb * 1024u));
            EXPECT_EQ(last_bank, current_bank);
        }
    }
}

// `banks` is the screen's size divided by the bank size, rounded up: 640 x 480 x 3 is 921600
// bytes, a little over 14 banks of 64K, so 15; 307200 bytes are exactly 75 banks of 4K.
struct ClearCase {
    const char* name;
    pc::CardMode mode;
    int banks;
};

TEST(ClearScreen, SoftwareClearZeroesEveryBankOnce) {
    const ClearCase cases[] = {
        {"640x480, 3 bytes a pixel, 64K", card_mode(0x112, 640, 480, 24, 1920), 15},
        {"640x480, 1 byte a pixel, 64K", card_mode(0x101, 640, 480, 8, 640), 5},
        {"640x480, 1 byte a pixel, 4K (exact fit)", card_mode(0x101, 640, 480, 8, 640, 4), 75},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        start_mode(c.mode);
        const uint32_t granularity = c.mode.gran_kb * 1024u;
        // Something to clear, one bank beyond what the clear must reach.
        for (int bank = 0; bank <= c.banks; ++bank) {
            set_bank(bank);
            std::memset(pc::linear(display_mode.window_base), 0xAA, granularity);
        }
        // Marked after the fill, whose own window moves would otherwise be counted with those of
        // the clear.
        const size_t mark = pc::bios_log().size();
        clear_screen();

        std::vector<int> expected;
        for (int bank = 0; bank < c.banks; ++bank) expected.push_back(bank);
        EXPECT_EQ(windows_set_since(mark), expected);
        EXPECT_EQ(c.banks - 1, current_bank);
        const uint8_t* memory = pc::video_memory();
        const uint32_t cleared = static_cast<uint32_t>(c.banks) * granularity;
        uint32_t nonzero = 0;
        for (uint32_t i = 0; i < cleared; ++i) nonzero += memory[i] != 0;
        EXPECT_EQ(0u, nonzero);
        EXPECT_EQ(0xAA, memory[cleared]) << "the clear went past its last bank";
    }
}

TEST(ClearScreen, HardwareClearIsOneModeSetAndForgetsTheBank) {
    const pc::CardMode mode = card_mode(0x112, 640, 480, 24, 1920);
    start_mode(mode);
    options.software_clear = 0;
    set_bank(3);
    const size_t mark = pc::bios_log().size();
    clear_screen();
    const std::vector<std::string> calls = log_since(mark);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("INT10 AX=4F02 BX=0112 CX=0000 DX=0000", calls[0]);
    // No bank has the number -1, so the next set_bank cannot match the cache and has to call the
    // BIOS.
    EXPECT_EQ(-1, current_bank);

    // The mode set put the window back at 0, so bank 3 must be asked for again.
    const size_t after = pc::bios_log().size();
    set_bank(3);
    EXPECT_EQ(std::vector<int>{3}, windows_set_since(after));
}

// The mode switch's own mode set puts the window back at 0, whatever bank the
// cache held: the clear after it starts by asking for bank 0, and with -c
// the first set_bank after it reaches the BIOS even for the bank held before.
TEST(ModeSwitch, ForgetsTheBankTheWindowWasOn) {
    const pc::CardMode mode = card_mode(0x112, 640, 480, 24, 1920);
    for (const bool software_clear : {true, false}) {
        SCOPED_TRACE(software_clear ? "software clear" : "-c");
        // Bank 0 is the telling case with -c: the window really is at 0 after the mode set, yet
        // the request must still reach the BIOS because the cache no longer vouches for it.
        for (const int32_t held : {0, 3}) {
            SCOPED_TRACE("bank held before: " + std::to_string(held));
            start_mode(mode);
            options.software_clear = software_clear ? 1 : 0;
            set_bank(held);
            const size_t mark = pc::bios_log().size();
            enter_display_mode(mode.number);

            // Stays empty with -c, where the switch must log no window move at all.
            std::vector<int> cleared;
            if (software_clear)
                for (int bank = 0; bank < 15; ++bank) cleared.push_back(bank);
            EXPECT_EQ(cleared, windows_set_since(mark));
            const size_t after = pc::bios_log().size();
            set_bank(held);
            EXPECT_EQ(std::vector<int>{held}, windows_set_since(after));
        }
    }
}

// The BIOS's clear sets the DAC back to its defaults: in an 8-bit mode the
// palette is loaded again after it, and only there.
TEST(BlankScreen, GivesThePaletteBackAfterTheClearIn8BitModesOnly) {
    for (const pc::CardMode& mode : {card_mode(0x101, 640, 480, 8, 640), card_mode(0x112, 640, 480, 24, 1920)}) {
        SCOPED_TRACE(mode.bpp);
        start_mode(mode);
        options.software_clear = 0;
        // 768 components are 256 colours of three. Because 37 is odd, any 256 successive values
        // all differ, so a shifted or partial reload would not match.
        for (int i = 0; i < 768; ++i) add_palette_component((i * 37 + 11) & 0xFF);
        const size_t mark = pc::bios_log().size();
        blank_screen();
        const std::vector<std::string> calls = log_since(mark);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ("INT10 AX=4F02", calls[0].substr(0, 13)) << "the clear comes first";
        // AX=1012 is the VGA BIOS call that loads a block of DAC registers. It is searched for
        // anywhere in the line, so the register need not follow a particular prefix.
        const bool reloaded = std::any_of(calls.begin(), calls.end(), [](const std::string& line) {
            return line.find("AX=1012") != std::string::npos;
        });
        EXPECT_EQ(mode.bpp == 8, reloaded);
        if (mode.bpp == 8) {
            EXPECT_EQ(std::vector<uint8_t>(palette.entries, palette.entries + 768),
                      std::vector<uint8_t>(pc::dac(), pc::dac() + 768));
        }
    }
}

}  // namespace
