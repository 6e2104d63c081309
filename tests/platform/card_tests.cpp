// Card files: each good mode line gives the fields the BIOS reports, and each
// malformed file is refused with one message naming its file and line.

#include <gtest/gtest.h>

#include "platform/card.h"

namespace {

// Each field is a size and position pair, in the order a row's braces fill them: red=8@16 in a
// card file becomes 8, 16.
struct Masks {
    int red_size, red_pos, green_size, green_pos, blue_size, blue_pos, rsvd_size, rsvd_pos;
};

// The mode number and seg are hexadecimal in the card text and the other numbers decimal, so "mode
// 112" is expected as 0x112 but "640" as 640. The row leaves out the newline, which the loop adds.
struct GoodMode {
    const char* line;
    unsigned number, width, height, bpp, pitch, gran, winsize, seg;
    Masks masks;
};

// A pitch left out is the width times the whole bytes of a pixel: 7 pixels of 255 bits give 7 *
// ((255 + 7) / 8) = 224. Masks left out follow the depth, 5-6-5 for 16 bits, and are zero at 8 and
// 12 bits. One mask given replaces that colour alone: green=6@5 at 24 bits leaves red at 8@16 and
// blue at 8@0. A zero written out is kept and does not turn into the default.
TEST(CardFile, ModeLinesGiveTheirFieldsAndDefaults)
{
    // clang-format off
    const GoodMode cases[] = {
        {"mode 112 640x480 bpp=24", 0x112, 640, 480, 24, 1920, 64, 64, 0xA000, {8, 16, 8, 8, 8, 0, 0, 0}},
        {"mode 110 640x480 bpp=15", 0x110, 640, 480, 15, 1280, 64, 64, 0xA000, {5, 10, 5, 5, 5, 0, 0, 0}},
        {"mode 111 800x600 bpp=16 pitch=2048 gran=4 winsize=32 seg=B000", 0x111, 800, 600, 16, 2048, 4,
         32, 0xB000, {5, 11, 6, 5, 5, 0, 0, 0}},
        {"mode 120 320x200 bpp=32 red=8@0 green=8@8 blue=8@16 rsvd=8@24", 0x120, 320, 200, 32, 1280, 64,
         64, 0xA000, {8, 0, 8, 8, 8, 16, 8, 24}},
        {"mode 101 640x480 bpp=8", 0x101, 640, 480, 8, 640, 64, 64, 0xA000, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"mode 1fF 10x10 bpp=12", 0x1FF, 10, 10, 12, 20, 64, 64, 0xA000, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"mode 130 100x100 bpp=16 red=0@0 green=0@0 blue=0@0", 0x130, 100, 100, 16, 200, 64, 64, 0xA000,
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"mode 131 7x3 bpp=255 red=255@255", 0x131, 7, 3, 255, 224, 64, 64, 0xA000,
         {255, 255, 0, 0, 0, 0, 0, 0}},
        {"mode 132 640x480 bpp=0 gran=0 winsize=0 seg=0", 0x132, 640, 480, 0, 0, 0, 0, 0,
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"  mode 113 800x600 bpp=24 green=6@5   # trailing comment", 0x113, 800, 600, 24, 2400, 64, 64,
         0xA000, {8, 16, 6, 5, 8, 0, 0, 0}},
    };
    // clang-format on
    for (const GoodMode& c : cases) {
        SCOPED_TRACE(c.line);
        // A new card and message for each row keep one row's result out of the next.
        pc::Card card;
        std::string error;
        ASSERT_TRUE(pc::parse_card(std::string(c.line) + "\n", "t.card", card, error)) << error;
        // An ASSERT leaves the test here, so modes[0] below is never read from an empty list.
        ASSERT_EQ(card.modes.size(), 1u);
        const pc::CardMode& m = card.modes[0];
        EXPECT_EQ(m.number, c.number);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.bpp, c.bpp);
        EXPECT_EQ(m.pitch, c.pitch);
        EXPECT_EQ(m.gran_kb, c.gran);
        EXPECT_EQ(m.winsize_kb, c.winsize);
        EXPECT_EQ(m.seg, c.seg);
        // Gathered in the row's own layout, then compared one by one, so that a failure names the
        // field that differs.
        const Masks got{m.red_size,  m.red_pos,  m.green_size, m.green_pos,
                        m.blue_size, m.blue_pos, m.rsvd_size,  m.rsvd_pos};
        EXPECT_EQ(got.red_size, c.masks.red_size);
        EXPECT_EQ(got.red_pos, c.masks.red_pos);
        EXPECT_EQ(got.green_size, c.masks.green_size);
        EXPECT_EQ(got.green_pos, c.masks.green_pos);
        EXPECT_EQ(got.blue_size, c.masks.blue_size);
        EXPECT_EQ(got.blue_pos, c.masks.blue_pos);
        EXPECT_EQ(got.rsvd_size, c.masks.rsvd_size);
        EXPECT_EQ(got.rsvd_pos, c.masks.rsvd_pos);
    }
}

TEST(CardFile, HeaderStatementsCommentsAndModeOrder)
{
    // Comment lines, an empty line and a comment after a statement are mixed in, and mode 101
    // stands before 100 on purpose for the order check below.
    const std::string text =
        "# a test card\n"
        "\n"
        "vbe no\n"
        "version 2.0   # reported by 4F00h\n"
        "memory 1024\n"
        "start-mode 12\n"
        "mode 101 640x480 bpp=8\n"
        "mode 100 640x400 bpp=8\n";
    pc::Card card;
    std::string error;
    ASSERT_TRUE(pc::parse_card(text, "h.card", card, error)) << error;
    EXPECT_FALSE(card.vbe);
    // The major number goes in the high byte and the minor in the low one: 2.0 is 0x0200, as 1.2
    // is 0x0102.
    EXPECT_EQ(card.version, 0x0200);
    EXPECT_EQ(card.memory_kb, 1024u);
    // The start mode is read as hexadecimal, like the mode numbers: 12 means 0x12, not twelve.
    EXPECT_EQ(card.start_mode, 0x12);
    ASSERT_EQ(card.modes.size(), 2u);
    // Modes keep the order of the file and are not sorted by number.
    EXPECT_EQ(card.modes[0].number, 0x101);
    EXPECT_EQ(card.modes[1].number, 0x100);
}

TEST(CardFile, AnEmptyFileIsTheDefaultsWithoutModes)
{
    // Starting from the full default card shows that a parsed file replaces the mode list: its 29
    // modes must be gone afterwards.
    pc::Card card = pc::default_card();
    std::string error;
    ASSERT_TRUE(pc::parse_card("# nothing\n\n", "e.card", card, error)) << error;
    EXPECT_TRUE(card.vbe);
    EXPECT_EQ(card.version, 0x0102);
    EXPECT_EQ(card.memory_kb, 16384u);
    EXPECT_EQ(card.start_mode, 0x03);
    EXPECT_TRUE(card.modes.empty());
}

// One malformed text with the two things its message is checked for: where it must begin, and a
// word it must hold anywhere.
struct BadFile {
    const char* text;
    const char* where;  // "file:line: "
    const char* names;  // a word the message must contain
};

TEST(CardFile, MalformedFilesAreRefusedNamingFileAndLine)
{
    const BadFile cases[] = {
        {"bogus 1\n", "bad.card:1: ", "bogus"},
        {"\n# comment\nvbe maybe\n", "bad.card:3: ", "maybe"},
        {"vbe yes no\n", "bad.card:1: ", "no"},
        {"vbe\n", "bad.card:1: ", "vbe"},
        {"version 1\n", "bad.card:1: ", "version"},
        {"version 1.x\n", "bad.card:1: ", "1.x"},
        {"memory -5\n", "bad.card:1: ", "-5"},
        {"memory 4194241\n", "bad.card:1: ", "4194241"},
        {"start-mode 100\n", "bad.card:1: ", "100"},
        {"start-mode 0g\n", "bad.card:1: ", "0g"},
        {"mode 112 640x480\n", "bad.card:1: ", "bpp"},
        {"mode 112 640-480 bpp=24\n", "bad.card:1: ", "640-480"},
        {"mode xyz 640x480 bpp=8\n", "bad.card:1: ", "xyz"},
        {"mode 10000 640x480 bpp=8\n", "bad.card:1: ", "10000"},
        {"mode 8112 640x480 bpp=24\n", "bad.card:1: ", "8112"},         // VBE's keep-memory bit
        {"# LFB\nmode 4112 640x480 bpp=24\n", "bad.card:2: ", "4112"},  // VBE's linear frame buffer bit
        {"mode 112 640x480 bpp=256\n", "bad.card:1: ", "256"},
        {"mode 112 640x480 bpp=24 colour=1\n", "bad.card:1: ", "colour"},
        {"mode 112 640x480 bpp=24 junk\n", "bad.card:1: ", "junk"},
        {"mode 112 640x480 bpp=24 pitch=65536\n", "bad.card:1: ", "65536"},
        {"mode 112 70000x1 bpp=8\n", "bad.card:1: ", "70000"},
        {"mode 112 30000x1 bpp=24\n", "bad.card:1: ", "90000"},
        {"mode 112 640x480 bpp=24 red=8\n", "bad.card:1: ", "red"},
        {"mode 112 640x480 bpp=24 red=256@0\n", "bad.card:1: ", "256@0"},
        {"mode 112 640x480 bpp=24 blue=8@256\n", "bad.card:1: ", "8@256"},
        {"mode 112 640x480 bpp=24 seg=10000\n", "bad.card:1: ", "10000"},
        {"mode 112 640x480 bpp=24 gran=65536\n", "bad.card:1: ", "65536"},
        {"mode 112 640x480 bpp=24 winsize=x\n", "bad.card:1: ", "winsize"},
        {"memory 512\n\nmode 112 640x480 bpp=24\n", "bad.card:3: ", "921600"},
        {"mode 101 640x480 bpp=8\nmode 112 640x480 bpp=24\nmemory 512\n", "bad.card:2: ", "112"},
        {"mode 101 640x480 bpp=8\nmode 101 640x480 bpp=8 rsvd=1\n", "bad.card:2: ", "rsvd"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.text);
        // The card begins with modes in it, so the check at the end of the loop can notice a list
        // that was cleared or partly filled.
        pc::Card card = pc::default_card();
        std::string error;
        EXPECT_FALSE(pc::parse_card(c.text, "bad.card", card, error));
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // when the message begins with the place and npos otherwise.
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << error;
        EXPECT_NE(error.find(c.names), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        // A file whose first mode is good and second bad must not leave that first one behind: the
        // count stays 29 and does not become 1.
        EXPECT_EQ(card.modes.size(), pc::default_card().modes.size()) << "card left as it was";
    }
}

TEST(CardFile, AModeThatExactlyFillsTheMemoryIsAccepted)
{
    pc::Card card;
    std::string error;
    // 512 x 512 x 4 bytes = 1 MB = memory 1024.
    EXPECT_TRUE(pc::parse_card("memory 1024\nmode 120 512x512 bpp=32\n", "f.card", card, error)) << error;
    // 1023 KB is 1047552 bytes, 1024 fewer than the picture's 1048576, so the same mode no longer
    // fits.
    EXPECT_FALSE(pc::parse_card("memory 1023\nmode 120 512x512 bpp=32\n", "f.card", card, error));
}

TEST(CardFile, DefaultCardListsTheStandardAndOemModes)
{
    // Just what differs from mode to mode is listed; pitch, granularity, window size and segment
    // follow one rule for the whole list and are checked in the loop.
    struct Expected {
        unsigned number, width, height, bpp;
    };
    // clang-format off
    const Expected expected[] = {
        {0x100, 640, 400, 8},    {0x101, 640, 480, 8},    {0x103, 800, 600, 8},
        {0x105, 1024, 768, 8},   {0x107, 1280, 1024, 8},  {0x110, 640, 480, 15},
        {0x111, 640, 480, 16},   {0x112, 640, 480, 24},   {0x113, 800, 600, 15},
        {0x114, 800, 600, 16},   {0x115, 800, 600, 24},   {0x116, 1024, 768, 15},
        {0x117, 1024, 768, 16},  {0x118, 1024, 768, 24},  {0x119, 1280, 1024, 15},
        {0x11A, 1280, 1024, 16}, {0x11B, 1280, 1024, 24}, {0x120, 640, 480, 32},
        {0x121, 800, 600, 32},   {0x122, 1024, 768, 32},  {0x123, 1280, 1024, 32},
        {0x124, 1280, 720, 8},   {0x125, 1280, 720, 16},  {0x126, 1280, 720, 24},
        {0x127, 1280, 720, 32},  {0x128, 1920, 1080, 8},  {0x129, 1920, 1080, 16},
        {0x12A, 1920, 1080, 24}, {0x12B, 1920, 1080, 32},
    };
    // clang-format on
    const pc::Card card = pc::default_card();
    EXPECT_TRUE(card.vbe);
    EXPECT_EQ(card.version, 0x0102);
    EXPECT_EQ(card.memory_kb, 16384u);
    EXPECT_EQ(card.start_mode, 0x03);
    // The loop indexes both lists together, so a differing length has to end the test first. Order
    // counts as well as content.
    ASSERT_EQ(card.modes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const pc::CardMode& m = card.modes[i];
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << expected[i].number);
        EXPECT_EQ(m.number, expected[i].number);
        EXPECT_EQ(m.width, expected[i].width);
        EXPECT_EQ(m.height, expected[i].height);
        EXPECT_EQ(m.bpp, expected[i].bpp);
        // Rounded up to whole bytes: 15 bits take 2 bytes, so 640 pixels give a pitch of 1280.
        EXPECT_EQ(m.pitch, expected[i].width * ((expected[i].bpp + 7) / 8));
        EXPECT_EQ(m.gran_kb, 64);
        EXPECT_EQ(m.winsize_kb, 64);
        EXPECT_EQ(m.seg, 0xA000);
        // Widened to 64 bits before multiplying, so that a large product cannot wrap and pass. The
        // largest mode, 1920x1080 at 32 bits, needs 8294400 of the 16777216 bytes.
        EXPECT_LE(uint64_t{m.pitch} * m.height, uint64_t{card.memory_kb} * 1024);
    }
}

}  // namespace
