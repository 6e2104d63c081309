// The DPMI host: first-fit conventional-memory blocks below A000h, freeing
// by selector, and the refusal when the free memory runs short.

#include <set>

#include <gtest/gtest.h>

#include "support/bios_helpers.h"

namespace {

using namespace platform_test;

// A paragraph is 16 bytes, so 4096 bytes give 100h paragraphs to allocate.
void boot_with_dos_memory(uint32_t bytes)
{
    pc::Config config;
    config.dos_memory = bytes;
    pc::boot(config);
}

TEST(Dpmi, BlocksAreFirstFitFrom1000h)
{
    boot_default();
    const Block a = alloc_paragraphs(0x12);
    const Block b = alloc_paragraphs(0x20);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(a.segment, 0x1000);
    // Block b starts where a ends: 1000h + 12h = 1012h.
    EXPECT_EQ(b.segment, 0x1012);
    EXPECT_NE(a.selector, b.selector);
    EXPECT_NE(a.selector, 0);
    EXPECT_TRUE(free_block(a.selector));
    const Block c = alloc_paragraphs(0x10);  // fits the freed gap of 12h
    const Block d = alloc_paragraphs(0x10);  // only 2 left there: after b
    EXPECT_EQ(c.segment, 0x1000);
    // Block b ends at 1012h + 20h = 1032h, the first place with room for 10h paragraphs once c has
    // taken the gap.
    EXPECT_EQ(d.segment, 0x1032);
    // The selector of a is left out: that block is freed, so its number may be in use again.
    const std::set<uint16_t> selectors{b.selector, c.selector, d.selector};
    EXPECT_EQ(selectors.size(), 3u) << "live blocks have distinct selectors";
}

TEST(Dpmi, FailureReportsTheLargestFreeBlock)
{
    struct Case {
        uint32_t dos_memory;
        uint32_t first;  // paragraphs taken first (0: none)
        uint32_t asked;
        bool ok;
        uint16_t largest;  // BX on failure
    };
    // With 4096 bytes there are 100h paragraphs; taking 40h leaves C0h, so C0h fits and C1h is
    // refused. Asking for 0 is refused too and reports the largest block. In the last row 1048576
    // bytes would be 10000h paragraphs, but only A000h - 1000h = 9000h lie below the ceiling.
    const Case cases[] = {
        {4096, 0, 0x100, true, 0},
        {4096, 0, 0x101, false, 0x100},
        {4096, 0x40, 0xC1, false, 0xC0},
        {4096, 0x40, 0xC0, true, 0},
        {524288, 0, 0x8000, true, 0},
        {524288, 0, 0x8001, false, 0x8000},
        {0, 0, 1, false, 0},
        {4096, 0, 0, false, 0x100},
        // More than there is below A000h: blocks still never reach it.
        {1048576, 0, 0x9001, false, 0x9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "memory " << c.dos_memory << ", first " << c.first << ", asked " << c.asked);
        // Booting again for each row drops the blocks of the row before.
        boot_with_dos_memory(c.dos_memory);
        if (c.first) {
            ASSERT_TRUE(alloc_paragraphs(c.first).ok);
        }
        const Block b = alloc_paragraphs(c.asked);
        EXPECT_EQ(b.ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(b.status, 0x0008);
            EXPECT_EQ(b.largest, c.largest);
        } else {
            // The sum is the first segment past the block, so it may equal A000h itself.
            EXPECT_LE(uint32_t{b.segment} + c.asked, 0xA000u);
        }
    }
}

TEST(Dpmi, FreeingAnUnknownSelectorFails)
{
    boot_default();
    const Block a = alloc_paragraphs(1);
    pc::Registers regs;
    regs.eax = 0x0101;
    // Only one block is live, so any selector but its own is unknown to the host.
    regs.edx = a.selector + 1;
    pc::int31(regs);
    EXPECT_TRUE(regs.carry);
    EXPECT_EQ(regs.eax & 0xFFFF, 0x8022u);
    // The refused call must leave the real block allocated, or this first free would fail.
    EXPECT_TRUE(free_block(a.selector));
    EXPECT_FALSE(free_block(a.selector)) << "freed twice";
}

TEST(Dpmi, RealModeCallWritesTheRegistersBack)
{
    boot_default();
    // Function 0Fh asks for the video mode. The answer 5003h is 50h = 80 columns and mode 3; BX
    // goes in as 1234h and comes back as 0034h, since only BH is overwritten.
    const CallStructure rm = real_int10(0x0F00, 0x1234, 0, 0, 0, 0);
    EXPECT_EQ(rm.eax & 0xFFFF, 0x5003u) << "AH columns, AL mode";
    EXPECT_EQ(rm.ebx & 0xFFFF, 0x0034u) << "BH page 0, BL kept";
    EXPECT_EQ(rm.flags, 0x0200);
    pc::Registers regs;
    regs.eax = 0x0300;
    regs.ebx = 0x21;  // only INT 10h is offered
    CallStructure other{};
    regs.es_edi = &other;
    pc::int31(regs);
    EXPECT_TRUE(regs.carry);
}

}  // namespace
