// The emulated video BIOS held to two real ones: DOSBox's svga_s3 (VBE 2.0)
// and vesa_oldvbe (VBE 1.2) as VBEPROBE.COM captured them
// (tests/fixtures/vbe, tools/vbe_probe/capture.sh). Booted with the card
// file made from a capture (share/cards), the emulated BIOS must answer
// 4F00h and 4F01h as the real one did, field by field, in every field the
// card's VBE version defines.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bios_helpers.h"

namespace {

using namespace platform_test;

struct CapturedMode {
    uint16_t number = 0;
    uint16_t status = 0;
    std::vector<uint8_t> block;  // 256 bytes
};

// VBE.BIN: the 4F00h status and 512-byte block, then per listed mode its
// number, its 4F01h status and its 256-byte block.
struct Capture {
    uint16_t status = 0;
    std::vector<uint8_t> info;
    std::vector<CapturedMode> modes;
};

uint32_t field(const uint8_t* block, uint32_t offset, uint32_t size)
{
    uint32_t value = 0;
    for (uint32_t i = size; i-- > 0;) value = value << 8 | block[offset + i];
    return value;
}

Capture read_capture(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Capture capture;
    if (data.size() < 514) {
        ADD_FAILURE() << path << ": " << data.size() << " bytes, too short for a capture";
        return capture;
    }
    capture.status = static_cast<uint16_t>(field(data.data(), 0, 2));
    capture.info.assign(data.begin() + 2, data.begin() + 514);
    for (size_t at = 514; at + 260 <= data.size(); at += 260) {
        CapturedMode mode;
        mode.number = static_cast<uint16_t>(field(data.data(), static_cast<uint32_t>(at), 2));
        mode.status = static_cast<uint16_t>(field(data.data(), static_cast<uint32_t>(at + 2), 2));
        mode.block.assign(data.begin() + static_cast<long>(at) + 4, data.begin() + static_cast<long>(at) + 260);
        capture.modes.push_back(std::move(mode));
    }
    EXPECT_EQ((data.size() - 514) % 260, 0u) << path << ": a mode record cut short";
    return capture;
}

// How a field of the emulated block must stand to the real one.
enum class Rule {
    SAME,
    // The window function's far entry for direct calls: an address in the
    // real BIOS's ROM; the emulated PC runs no real-mode code and offers
    // none (0), so 4F05h is the way to move the window.
    NO_ENTRY,
    // A linear frame buffer: the emulated card has only its banked window,
    // so it reports none (0) where the real card reports one.
    NO_LINEAR,
};

struct Field {
    const char* name;
    uint32_t offset, size;
    uint16_t since;  // the VBE version that defines it
    uint32_t mask;   // the bits compared
    Rule rule;
};

constexpr uint16_t VBE_1_2 = 0x0102, VBE_2_0 = 0x0200;

// clang-format off
const Field MODE_FIELDS[] = {
    {"ModeAttributes (supported .. graphics)",        0, 2, VBE_1_2, 0x001F, Rule::SAME},
    {"ModeAttributes (not VGA, no banked window)",    0, 2, VBE_2_0, 0x0060, Rule::SAME},
    {"ModeAttributes (linear frame buffer)",          0, 2, VBE_2_0, 0x0080, Rule::NO_LINEAR},
    {"ModeAttributes (reserved)",                     0, 2, VBE_2_0, 0xFF00, Rule::SAME},
    {"WinAAttributes",                                2, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"WinBAttributes",                                3, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"WinGranularity",                                4, 2, VBE_1_2, 0xFFFF, Rule::SAME},
    {"WinSize",                                       6, 2, VBE_1_2, 0xFFFF, Rule::SAME},
    {"WinASegment",                                   8, 2, VBE_1_2, 0xFFFF, Rule::SAME},
    {"WinBSegment",                                  10, 2, VBE_1_2, 0xFFFF, Rule::SAME},
    {"WinFuncPtr",                                   12, 4, VBE_1_2, 0xFFFFFFFF, Rule::NO_ENTRY},
    {"BytesPerScanLine",                             16, 2, VBE_1_2, 0xFFFF, Rule::SAME},
    {"XResolution",                                  18, 2, VBE_1_2, 0xFFFF, Rule::SAME},
    {"YResolution",                                  20, 2, VBE_1_2, 0xFFFF, Rule::SAME},
    {"XCharSize",                                    22, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"YCharSize",                                    23, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"NumberOfPlanes",                               24, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"BitsPerPixel",                                 25, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"NumberOfBanks",                                26, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"MemoryModel",                                  27, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"BankSize",                                     28, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"NumberOfImagePages",                           29, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"Reserved (page function, 1)",                  30, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"RedMaskSize",                                  31, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"RedFieldPosition",                             32, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"GreenMaskSize",                                33, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"GreenFieldPosition",                           34, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"BlueMaskSize",                                 35, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"BlueFieldPosition",                            36, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"RsvdMaskSize",                                 37, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"RsvdFieldPosition",                            38, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"DirectColorModeInfo",                          39, 1, VBE_1_2, 0xFF, Rule::SAME},
    {"PhysBasePtr",                                  40, 4, VBE_2_0, 0xFFFFFFFF, Rule::NO_LINEAR},
    {"OffScreenMemOffset",                           44, 4, VBE_2_0, 0xFFFFFFFF, Rule::SAME},
    {"OffScreenMemSize",                             48, 2, VBE_2_0, 0xFFFF, Rule::SAME},
};
// clang-format on

// The emulated BIOS's answer to 4F00h (in a 512-byte block asking for
// "VBE2", as the probe asked) and the mode list it points to.
struct EmulatedInfo {
    uint16_t status = 0;
    std::vector<uint8_t> info;
    std::vector<uint16_t> modes;
};

EmulatedInfo emulated_info()
{
    EmulatedInfo answer;
    const Block block = alloc_paragraphs(32);
    EXPECT_TRUE(block.ok);
    uint8_t* base = pc::linear(uint32_t{block.segment} * 16);
    std::memset(base, 0, 512);
    std::memcpy(base, "VBE2", 4);
    answer.status = static_cast<uint16_t>(real_int10(0x4F00, 0, 0, 0, block.segment, 0).eax);
    answer.info.assign(base, base + 512);
    const uint32_t list = field(base, 16, 2) * 16 + field(base, 14, 2);
    for (uint32_t at = list; answer.modes.size() < 1024; at += 2) {
        const uint16_t mode = static_cast<uint16_t>(field(pc::linear(at), 0, 2));
        if (mode == 0xFFFF) break;
        answer.modes.push_back(mode);
    }
    free_block(block.selector);
    return answer;
}

// The emulated BIOS's 4F01h block for `mode`, asked into a cleared block as the probe did.
std::vector<uint8_t> emulated_mode_info(uint16_t mode, uint16_t& status)
{
    const Block block = alloc_paragraphs(16);
    EXPECT_TRUE(block.ok);
    uint8_t* base = pc::linear(uint32_t{block.segment} * 16);
    std::memset(base, 0, 256);
    status = static_cast<uint16_t>(real_int10(0x4F01, 0, mode, 0, block.segment, 0).eax);
    std::vector<uint8_t> info(base, base + 256);
    free_block(block.selector);
    return info;
}

pc::Card card_file(const std::string& path)
{
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    pc::Card card;
    std::string error;
    EXPECT_TRUE(pc::parse_card(text, path, card, error)) << error;
    return card;
}

class RealBios : public testing::TestWithParam<const char*> {};

TEST_P(RealBios, EmulatedCardAnswersAsTheCapturedBios)
{
    const std::string machine = GetParam();
    const Capture real = read_capture(std::string(MORVANE_SOURCE_DIR) + "/tests/fixtures/vbe/" + machine + ".bin");
    boot_default(card_file(std::string(MORVANE_SOURCE_DIR) + "/share/cards/dosbox-" + machine + ".card"));
    ASSERT_EQ(real.status, 0x004F);
    ASSERT_FALSE(real.modes.empty());

    const EmulatedInfo emulated = emulated_info();
    EXPECT_EQ(emulated.status, real.status);
    EXPECT_EQ(std::memcmp(emulated.info.data(), real.info.data(), 4), 0) << "VbeSignature";
    const uint16_t version = static_cast<uint16_t>(field(real.info.data(), 4, 2));
    EXPECT_EQ(field(emulated.info.data(), 4, 2), version) << "VbeVersion";
    EXPECT_EQ(field(emulated.info.data(), 10, 4), field(real.info.data(), 10, 4)) << "Capabilities";
    EXPECT_EQ(field(emulated.info.data(), 18, 2), field(real.info.data(), 18, 2)) << "TotalMemory";
    if (version >= VBE_2_0) {
        // Asked with "VBE2", a 2.0 BIOS gives its software revision and the
        // names of vendor, product and revision. Each BIOS names itself, so
        // the emulated one is held to having them, not to DOSBox's words.
        EXPECT_NE(field(emulated.info.data(), 20, 2), 0u) << "OemSoftwareRev";
        for (const uint32_t offset : {22u, 26u, 30u}) {
            SCOPED_TRACE(testing::Message() << "the name pointer at offset " << offset);
            ASSERT_NE(field(real.info.data(), offset, 4), 0u) << "DOSBox names itself";
            const uint32_t pointer = field(emulated.info.data(), offset, 4);
            ASSERT_NE(pointer, 0u);
            const char* name = reinterpret_cast<const char*>(pc::linear((pointer >> 16) * 16 + (pointer & 0xFFFF)));
            const size_t length = strnlen(name, 256);
            EXPECT_GT(length, 0u);
            EXPECT_LT(length, 256u) << "a name ends within 256 bytes";
        }
    }
    std::vector<uint16_t> listed;
    for (const CapturedMode& mode : real.modes) listed.push_back(mode.number);
    EXPECT_EQ(emulated.modes, listed) << "the mode list";

    for (const CapturedMode& mode : real.modes) {
        SCOPED_TRACE(testing::Message() << machine << " mode " << std::hex << mode.number);
        uint16_t status = 0;
        const std::vector<uint8_t> block = emulated_mode_info(mode.number, status);
        EXPECT_EQ(status, mode.status);
        for (const Field& f : MODE_FIELDS) {
            if (f.since > version) continue;
            const uint32_t ours = field(block.data(), f.offset, f.size) & f.mask;
            const uint32_t theirs = field(mode.block.data(), f.offset, f.size) & f.mask;
            switch (f.rule) {
            case Rule::SAME: EXPECT_EQ(ours, theirs) << f.name; break;
            case Rule::NO_ENTRY:
                EXPECT_NE(theirs, 0u) << f.name << ": the real BIOS has an entry";
                EXPECT_EQ(ours, 0u) << f.name;
                break;
            case Rule::NO_LINEAR: EXPECT_EQ(ours, 0u) << f.name; break;
            }
        }
        if (version >= VBE_2_0) {
            for (uint32_t i = 50; i < 256; ++i) EXPECT_EQ(block[i], mode.block[i]) << "reserved byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DosBox, RealBios, testing::Values("svga_s3", "vesa_oldvbe"));

}  // namespace
