// The emulated video BIOS: the VBE information blocks, mode sets, the DAC
// and window A as a banked window over the card's video memory.

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "support/bios_helpers.h"

namespace {

using namespace platform_test;

// Each test boots an emulated PC with a default or hand-written card, makes INT 10h calls, and
// checks the returned registers together with guest memory, the DAC or the card's video memory.
// Booting comes first because it puts the whole machine back to its start state, so nothing
// carries over between cases. Calls that need a buffer take a DOS block and pass its segment
// through real_int10, while the others go through int10. Blocks are filled with FILL beforehand,
// so a byte that no longer holds it shows that the BIOS wrote there.
constexpr uint8_t FILL = 0xEE;

// A parse error is recorded as a non-fatal failure with the parser's own message, and the test
// then carries on with whatever the card holds.
pc::Card card_of(const std::string& text)
{
    pc::Card card;
    std::string error;
    EXPECT_TRUE(pc::parse_card(text, "test.card", card, error)) << error;
    return card;
}

// Takes a linear guest address, not segment:offset. Copying the bytes allows odd addresses, and
// the value comes out in the host's byte order, so the tests count on a little-endian host like
// the PC.
uint16_t read16(uint32_t address)
{
    uint16_t v;
    std::memcpy(&v, pc::linear(address), 2);
    return v;
}

uint32_t read32(uint32_t address)
{
    uint32_t v;
    std::memcpy(&v, pc::linear(address), 4);
    return v;
}

// A far pointer read as one dword has the segment in its high word and the offset in its low word:
// 0x12340010 gives 0x12340 + 0x10 = 0x12350.
uint32_t far_to_linear(uint32_t far) { return (far >> 16) * 16 + (far & 0xFFFF); }

TEST(VideoBios, ControllerInfoWritesOnlyItsBlockAndListsModesOutsideIt)
{
    boot_default();
    const Block block = alloc_paragraphs(32);  // 512 bytes, larger than the 256 of VBE 1.2
    ASSERT_TRUE(block.ok);
    const uint32_t base = uint32_t{block.segment} * 16;
    std::memset(pc::linear(base), FILL, 512);
    std::memcpy(pc::linear(base), "VBE2", 4);  // even if asked for more
    // In every VBE reply, AL = 4Fh says the function is supported and AH is the status, so 004Fh
    // is success and 014Fh is failure.
    const CallStructure rm = real_int10(0x4F00, 0, 0, 0, block.segment, 0);
    EXPECT_EQ(rm.eax & 0xFFFF, 0x004Fu);
    EXPECT_EQ(std::memcmp(pc::linear(base), "VESA", 4), 0);
    EXPECT_EQ(read16(base + 4), 0x0102);
    // The default card has 16384 KB, so the field must read 256.
    EXPECT_EQ(read16(base + 18), 16384 / 64) << "TotalMemory in 64 KB units";
    // The first 256 bytes belong to the reply; the upper half of the block must still hold the
    // fill even though the caller signed it "VBE2".
    for (uint32_t i = 256; i < 512; ++i) ASSERT_EQ(*pc::linear(base + i), FILL) << "byte " << i;

    // Offset 14 holds a far pointer to the mode numbers, which are 16-bit words in the card's own
    // order, closed by FFFFh.
    const uint32_t list = far_to_linear(read32(base + 14));
    EXPECT_TRUE(list + 2 <= base || list >= base + 512) << "the mode list lies outside the block";
    const pc::Card card = pc::default_card();
    for (size_t i = 0; i < card.modes.size(); ++i)
        EXPECT_EQ(read16(list + 2 * static_cast<uint32_t>(i)), card.modes[i].number) << "entry " << i;
    EXPECT_EQ(read16(list + 2 * static_cast<uint32_t>(card.modes.size())), 0xFFFF);

    const uint32_t oem = far_to_linear(read32(base + 6));
    EXPECT_TRUE(oem >= base + 512 || oem < base);
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(pc::linear(oem))), 0u);
}

TEST(VideoBios, ModeInfoForAListedMode)
{
    boot_default(
        card_of("mode 111 800x600 bpp=16 pitch=2048 gran=4 winsize=32 seg=B000\n"
                "mode 101 640x480 bpp=8\n"));
    // The 48 bytes beyond the 256-byte reply are there to catch an overrun.
    const Block block = alloc_paragraphs(19);  // 304 bytes
    const uint32_t base = uint32_t{block.segment} * 16;
    std::memset(pc::linear(base), FILL, 304);
    const CallStructure rm = real_int10(0x4F01, 0, 0x111, 0, block.segment, 0);
    EXPECT_EQ(rm.eax & 0xFFFF, 0x004Fu);
    const uint8_t* mib = pc::linear(base);
    EXPECT_TRUE(read16(base) & 0x01) << "mode supported";
    EXPECT_TRUE(read16(base) & 0x10) << "graphics mode";
    EXPECT_EQ(mib[2] & 0x07, 0x07) << "window A exists, readable, writable";
    EXPECT_EQ(read16(base + 4), 4) << "WinGranularity";
    EXPECT_EQ(read16(base + 6), 32) << "WinSize";
    EXPECT_EQ(read16(base + 8), 0xB000) << "WinASegment";
    EXPECT_EQ(read16(base + 16), 2048) << "BytesPerScanLine";
    EXPECT_EQ(read16(base + 18), 800);
    EXPECT_EQ(read16(base + 20), 600);
    EXPECT_EQ(mib[24], 1) << "planes";
    EXPECT_EQ(mib[25], 16) << "BitsPerPixel";
    EXPECT_EQ(mib[27], 6) << "direct colour";
    // Pairs of field size and lowest bit for red, green, blue and reserved: 5 bits at 11, 6 at 5,
    // 5 at 0, and no reserved field. These are the 5-6-5 layout the card line left unstated.
    const uint8_t masks[8] = {5, 11, 6, 5, 5, 0, 0, 0};
    EXPECT_EQ(std::memcmp(mib + 31, masks, 8), 0);
    for (uint32_t i = 256; i < 304; ++i) ASSERT_EQ(mib[i], FILL) << "byte " << i;

    // The second query reuses the block, so mib now sees the reply for mode 101h.
    real_int10(0x4F01, 0, 0x101, 0, block.segment, 0);
    EXPECT_EQ(mib[25], 8);
    EXPECT_EQ(mib[27], 4) << "packed pixel";
}

TEST(VideoBios, ModeInfoForAnUnlistedModeFailsAndWritesNothing)
{
    boot_default();
    const Block block = alloc_paragraphs(16);
    const uint32_t base = uint32_t{block.segment} * 16;
    std::memset(pc::linear(base), FILL, 256);
    // 13h is a VGA mode and has no VBE information. 4112h is 112h with the linear frame buffer bit
    // set, and must not be taken for plain 112h.
    for (const uint32_t mode : {0x102u, 0x13u, 0x1FFu, 0x4112u}) {
        SCOPED_TRACE(testing::Message() << std::hex << mode);
        const CallStructure rm = real_int10(0x4F01, 0, mode, 0, block.segment, 0);
        EXPECT_EQ(rm.eax & 0xFFFF, 0x014Fu);
        for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(*pc::linear(base + i), FILL);
    }
}

TEST(VideoBios, CardWithoutVbeLeavesAxForEveryVbeCall)
{
    boot_default(card_of("vbe no\nmode 101 640x480 bpp=8\n"));
    const Block block = alloc_paragraphs(16);
    const uint32_t base = uint32_t{block.segment} * 16;
    std::memset(pc::linear(base), FILL, 256);
    for (const uint32_t ax : {0x4F00u, 0x4F01u, 0x4F02u, 0x4F05u}) {
        SCOPED_TRACE(testing::Message() << std::hex << ax);
        // 101h sits in both BX and CX because mode set takes the mode in BX and mode info takes it
        // in CX. The mode is listed on the card, so only "vbe no" can be what makes the calls
        // fail.
        const CallStructure rm = real_int10(ax, 0x101, 0x101, 0, block.segment, 0);
        // The whole of EAX is compared: a BIOS without VBE leaves the function number in AX
        // instead of putting a status there.
        EXPECT_EQ(rm.eax, ax);
        EXPECT_EQ(int10(ax, 0x101).eax, ax);
        EXPECT_FALSE(pc::screen_mode().vesa);
        EXPECT_EQ(*pc::linear(base), FILL);
    }
}

TEST(VideoBios, SetModeAndGetMode)
{
    boot_default(card_of("start-mode 12\nmode 101 640x480 bpp=8\n"));
    pc::Registers r = int10(0x0F00);
    // AH holds the column count, 50h = 80, and AL the mode, 12h.
    EXPECT_EQ(r.eax & 0xFFFF, 0x5012u) << "80 columns, the card's start mode";
    int10(0x0003);
    EXPECT_EQ(int10(0x0F00).eax & 0xFF, 0x03u);
    EXPECT_EQ(int10(0x4F02, 0x101).eax & 0xFFFF, 0x004Fu);
    EXPECT_TRUE(pc::screen_mode().vesa);
    EXPECT_EQ(pc::screen_mode().number, 0x101u);
    // Stops the test here, since the next check dereferences the pointer.
    ASSERT_NE(pc::screen_mode().mode, nullptr);
    EXPECT_EQ(pc::screen_mode().mode->width, 640);
    // An unlisted mode fails and changes nothing.
    EXPECT_EQ(int10(0x4F02, 0x103).eax & 0xFFFF, 0x014Fu);
    EXPECT_EQ(pc::screen_mode().number, 0x101u);
    // A number below 100h through 4F02h is a VGA mode.
    EXPECT_EQ(int10(0x4F02, 0x0013).eax & 0xFFFF, 0x004Fu);
    EXPECT_FALSE(pc::screen_mode().vesa);
    EXPECT_EQ(int10(0x0F00).eax & 0xFF, 0x13u);
}

// Window A at A000h over a card of `gran` KB granularity.
struct BankCase {
    unsigned gran_kb;
    // Counted in granularity steps, not bytes: position 37 at 4 KB starts at 37 * 4 * 1024 =
    // 151552.
    uint16_t position;
};

TEST(VideoBios, WindowWritesReachVideoMemoryAtPositionTimesGranularity)
{
    // 64 and 4 KB windows are views of video memory; a 1 KB granularity is
    // not page-aligned, so that window is copied in and out instead.
    const BankCase cases[] = {{64, 0}, {64, 1}, {64, 5}, {4, 0}, {4, 1}, {4, 37}, {4, 255}, {1, 0}, {1, 3}, {1, 1000}};
    for (const BankCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "gran " << c.gran_kb << " KB, position " << c.position);
        // 2048 KB leaves room past the furthest window, which starts at 255 * 4 = 1020 KB and ends
        // at 1084 KB, so the byte after it can be read too.
        boot_default(card_of("memory 2048\nmode 101 640x480 bpp=8 gran=" + std::to_string(c.gran_kb) + "\n"));
        int10(0x4F02, 0x101);
        EXPECT_EQ(int10(0x4F05, 0, 0, c.position).eax & 0xFFFF, 0x004Fu);
        EXPECT_EQ(int10(0x4F05, 0x0100).edx & 0xFFFF, c.position) << "get returns the position";
        EXPECT_EQ(pc::window_position(), c.position);
        uint8_t* window = pc::linear(0xA0000);
        // The pattern repeats every 256 bytes, so a shift by whole pages would go unseen by the
        // comparison alone. Its first and last bytes, 1 and 250, are not zero, which lets the
        // checks just outside the window catch such a shift.
        for (uint32_t i = 0; i < 65536; ++i) window[i] = static_cast<uint8_t>(i * 7 + 1);
        // Asked for after the writes, because this call is what brings a copied window's contents
        // into video memory.
        const uint8_t* video = pc::video_memory();
        const uint32_t start = uint32_t{c.position} * c.gran_kb * 1024;
        ASSERT_LE(start + 65536, pc::video_memory_size());
        for (uint32_t i = 0; i < 65536; ++i)
            ASSERT_EQ(video[start + i], static_cast<uint8_t>(i * 7 + 1)) << "offset " << i;
        // At position 0 there is no byte before the window, and start - 1 would wrap round.
        if (start > 0) {
            EXPECT_EQ(video[start - 1], 0) << "nothing before the window";
        }
        EXPECT_EQ(video[start + 65536], 0) << "nothing after the window";
    }
}

TEST(VideoBios, OverlappingPositionsShowWhatWasWritten)
{
    // The second window starts 4 KB further on: one step of 4 KB, four of 1 KB.
    const BankCase cases[] = {{4, 1}, {1, 4}};
    for (const BankCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "gran " << c.gran_kb << " KB");
        boot_default(card_of("memory 1024\nmode 101 640x480 bpp=8 gran=" + std::to_string(c.gran_kb) + "\n"));
        int10(0x4F02, 0x101);
        uint8_t* window = pc::linear(0xA0000);
        std::memset(window, 'A', 65536);
        int10(0x4F05, 0, 0, c.position);
        // After a 4 KB move the first 60 KB still overlap the bytes filled with 'A', and the last
        // 4 KB show memory not yet written.
        for (uint32_t i = 0; i < 65536 - 4096; ++i) ASSERT_EQ(window[i], 'A') << i;
        for (uint32_t i = 65536 - 4096; i < 65536; ++i) ASSERT_EQ(window[i], 0) << i;
        // Window offset 0 is now video offset 4096, so back at position 0 the 'B's must appear at
        // 4096 to 8191 with 'A' on both sides.
        std::memset(window, 'B', 4096);
        int10(0x4F05, 0, 0, 0);
        EXPECT_EQ(window[0], 'A');
        EXPECT_EQ(window[4095], 'A');
        EXPECT_EQ(window[4096], 'B');
        EXPECT_EQ(window[8191], 'B');
        EXPECT_EQ(window[8192], 'A');
    }
}

TEST(VideoBios, WindowPastTheEndOfVideoMemory)
{
    boot_default(card_of("memory 96\nmode 100 320x200 bpp=8\n"));
    int10(0x4F02, 0x100);
    uint8_t* window = pc::linear(0xA0000);
    int10(0x4F05, 0, 0, 1);  // 64..128 KB of a 96 KB card: half of it exists
    std::memset(window, 0x5A, 65536);
    int10(0x4F05, 0, 0, 3);  // all past the end
    // Position 3 starts at 192 KB, twice the card's size. These writes must vanish: had they
    // wrapped round or stayed in the window, 77h would show up in the checks below.
    std::memset(window, 0x77, 65536);
    int10(0x4F05, 0, 0, 1);
    EXPECT_EQ(window[0], 0x5A);
    EXPECT_EQ(window[32767], 0x5A);
    // Window offset 32768 at position 1 is 64 + 32 = 96 KB, the first byte the card lacks. The 5Ah
    // written there earlier was not kept.
    EXPECT_EQ(window[32768], 0) << "bytes past the card's memory read as 0";
    const uint8_t* video = pc::video_memory();
    ASSERT_EQ(pc::video_memory_size(), 96u * 1024);
    EXPECT_EQ(video[96 * 1024 - 1], 0x5A);
}

// Video memory never written reads as zeros through window A without its
// pages being touched: a page read before its first write would be mapped
// shared and copied again at that write, costing every processor that runs
// one of the process's threads a flush.
TEST(VideoBios, ABankNeverWrittenIsNotReadFromVideoMemory)
{
    boot_default(card_of("memory 1024\nmode 101 640x480 bpp=8\n"));
    // More than the C library keeps on its own heap: a fresh mapping
    boot_default(card_of("memory 40960\nmode 101 640x480 bpp=8\n"));
    int10(0x4F02, 0x101);
    uint8_t* window = pc::linear(0xA0000);
    std::memset(window, 0x33, 65536);
    const uint8_t* video = pc::video_memory();  // taken here: asking folds the window in
    int10(0x4F05, 0, 0, 100);                   // 6400 KB on: nothing there was ever written
    for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(window[i], 0) << i;
    const long page = sysconf(_SC_PAGESIZE);
    const uintptr_t bank = reinterpret_cast<uintptr_t>(video) + 100 * 65536;
    // mincore accepts only a page-aligned address, and the bank may begin inside a page, so the
    // start is rounded up. With 4096-byte pages and a bank 16 bytes into one, 4080 bytes are
    // skipped and 15 whole pages remain; the division below drops the partial page at the end.
    const uintptr_t first = (bank + page - 1) / page * page;
    std::vector<unsigned char> resident((65536 - (first - bank)) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(first), resident.size() * page, resident.data()), 0);
    // Bit 0 says whether the page is in memory. It must be clear although the loop above read the
    // whole bank through the window.
    for (size_t i = 0; i < resident.size(); ++i) EXPECT_EQ(resident[i] & 1, 0) << "page " << i << " was touched";
    int10(0x4F05, 0, 0, 0);
    EXPECT_EQ(window[65535], 0x33) << "the written bank reads back";
}

TEST(VideoBios, WindowBAndBadSubfunctionsFail)
{
    boot_default();
    int10(0x4F02, 0x101);
    // BL picks the window and BH the action, 0 to set and 1 to get. Both calls ask for position 1,
    // so the position still being 0 shows that a failed call moves nothing.
    EXPECT_EQ(int10(0x4F05, 0x0001, 0, 1).eax & 0xFFFF, 0x014Fu) << "window B";
    EXPECT_EQ(int10(0x4F05, 0x0200, 0, 1).eax & 0xFFFF, 0x014Fu) << "BH=2";
    EXPECT_EQ(pc::window_position(), 0u);
}

TEST(VideoBios, ModeSetPutsTheWindowBackAtZeroAndClearsUnlessBit15)
{
    struct Case {
        uint32_t bx;
        bool kept;
    };
    // Bit 15 of the mode number asks the BIOS to keep video memory across the mode set.
    for (const Case c : {Case{0x101, false}, Case{0x8101, true}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.bx);
        boot_default();
        int10(0x4F02, 0x101);
        uint8_t* window = pc::linear(0xA0000);
        window[10] = 0x11;
        int10(0x4F05, 0, 0, 3);
        // Lands in video memory at 3 * 65536 + 20, in a different bank from the byte written at
        // offset 10.
        window[20] = 0x33;
        int10(0x4F02, c.bx);
        EXPECT_EQ(pc::window_position(), 0u);
        EXPECT_EQ(window[10], c.kept ? 0x11 : 0) << "the window shows position 0";
        // Zero in both cases: when memory is kept, 33h is still in bank 3, and would show here
        // only if the window had not gone back to 0.
        EXPECT_EQ(window[20], 0);
        EXPECT_EQ(pc::video_memory()[3 * 65536 + 20], c.kept ? 0x33 : 0);
    }
}

void expect_entry(const uint8_t* dac, int index, uint8_t r, uint8_t g, uint8_t b)
{
    SCOPED_TRACE(testing::Message() << "DAC entry " << index);
    EXPECT_EQ(dac[index * 3], r);
    EXPECT_EQ(dac[index * 3 + 1], g);
    EXPECT_EQ(dac[index * 3 + 2], b);
}

TEST(VideoBios, EveryModeSetLoadsTheDefaultPalette)
{
    boot_default();
    // Used only to choose the route, a plain VGA mode set or a VESA one.
    for (const uint32_t ax_bx : {0x0013u, 0x4F02u}) {
        SCOPED_TRACE(testing::Message() << std::hex << ax_bx);
        // Spoil the DAC first.
        const Block block = alloc_paragraphs(48);
        // 48 paragraphs are 768 bytes, three for each of the 256 entries. 21h fits in six bits, so
        // it reaches the DAC unchanged.
        std::memset(pc::linear(uint32_t{block.segment} * 16), 0x21, 768);
        real_int10(0x1012, 0, 256, 0, block.segment, 0);
        expect_entry(pc::dac(), 0, 0x21, 0x21, 0x21);
        if (ax_bx == 0x4F02) int10(0x4F02, 0x112);
        else int10(0x0013);
        const uint8_t* dac = pc::dac();
        // The standard VGA colours: EGA set, grey ramp, the first wheel, black tail.
        expect_entry(dac, 0, 0, 0, 0);
        expect_entry(dac, 1, 0x00, 0x00, 0x2A);
        // Brown breaks the pattern of the dark colours: its green is halved to 15h, where the
        // plain rule would give a dark yellow.
        expect_entry(dac, 6, 0x2A, 0x15, 0x00);
        expect_entry(dac, 9, 0x15, 0x15, 0x3F);
        expect_entry(dac, 15, 0x3F, 0x3F, 0x3F);
        expect_entry(dac, 16, 0, 0, 0);
        expect_entry(dac, 24, 0x1C, 0x1C, 0x1C);
        expect_entry(dac, 31, 0x3F, 0x3F, 0x3F);
        expect_entry(dac, 32, 0x00, 0x00, 0x3F);
        expect_entry(dac, 36, 0x3F, 0x00, 0x3F);
        expect_entry(dac, 40, 0x3F, 0x00, 0x00);
        expect_entry(dac, 44, 0x3F, 0x3F, 0x00);
        expect_entry(dac, 48, 0x00, 0x3F, 0x00);
        expect_entry(dac, 52, 0x00, 0x3F, 0x3F);
        expect_entry(dac, 56, 0x1F, 0x1F, 0x3F);
        expect_entry(dac, 104, 0x00, 0x00, 0x1C);
        expect_entry(dac, 247, 0x0B, 0x0C, 0x10);
        expect_entry(dac, 248, 0, 0, 0);
        expect_entry(dac, 255, 0, 0, 0);
        // The loop does not boot again, so each round gives its block back.
        free_block(block.selector);
    }
}

TEST(VideoBios, DacBlockIsMaskedToSixBitsAndClippedAt256)
{
    boot_default();
    const Block block = alloc_paragraphs(2);
    uint8_t* table = pc::linear(uint32_t{block.segment} * 16);
    // The top two bits are set in every byte, so after masking to six bits byte i reads simply as
    // i.
    for (int i = 0; i < 30; ++i) table[i] = static_cast<uint8_t>(0xC0 + i);
    real_int10(0x1012, 2, 1, 0, block.segment, 0);
    expect_entry(pc::dac(), 2, 0x00, 0x01, 0x02);
    expect_entry(pc::dac(), 3, 0x00, 0x2A, 0x2A);  // the next entry keeps its value
    // Ten entries from 250 would run to 259, but only six fit. Entry 255 is the sixth and takes
    // table bytes 15 to 17.
    real_int10(0x1012, 250, 10, 0, block.segment, 0);
    expect_entry(pc::dac(), 250, 0x00, 0x01, 0x02);
    expect_entry(pc::dac(), 255, 0x0F, 0x10, 0x11);
    real_int10(0x1012, 256, 1, 0, block.segment, 0);  // past the DAC: nothing
    // Had index 256 wrapped round to 0, this entry would now hold 0, 1, 2.
    expect_entry(pc::dac(), 0, 0, 0, 0);
}

TEST(VideoBios, BootResetsTheMachine)
{
    boot_default();
    int10(0x4F02, 0x101);
    pc::linear(0xA0000)[0] = 9;
    // Left allocated on purpose: the second boot has to reclaim it, or the allocation at the end
    // would start at a higher segment.
    ASSERT_TRUE(alloc_paragraphs(16).ok);
    boot_default();
    EXPECT_FALSE(pc::screen_mode().vesa);
    EXPECT_EQ(pc::screen_mode().number, 3u);
    EXPECT_EQ(pc::linear(0xA0000)[0], 0);
    EXPECT_EQ(pc::video_memory()[0], 0);
    EXPECT_EQ(alloc_paragraphs(16).segment, 0x1000) << "DOS memory is free again";
    EXPECT_EQ(pc::bios_log().size(), 1u) << "the log starts afresh";
}

}  // namespace
