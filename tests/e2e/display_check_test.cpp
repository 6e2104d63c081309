// The display check as a user meets it: cards without VESA, without
// conventional memory for the info blocks, without the asked mode, or with a
// pixel layout the viewer cannot draw, each refused with its message and exit
// code 1 while the screen stays in text mode; and the unusual layouts it does
// accept, drawn correctly.

#include <cstdio>

#include <gtest/gtest.h>

#include "support/card_file.h"
#include "support/viewer.h"

using namespace support;

namespace {

// Runs the viewer against cards and memory settings that its display check must refuse, and
// against odd pixel layouts it must accept. The refusal tests share one path: put a real JPEG in a
// fresh directory, set up a card, memory limit or mode option, run, and hand the result to
// `expect_refused`, which wants the exact text, exit code 1 and no mode set in the BIOS log. The
// last test turns this round and compares the final screen with a model. Messages are matched byte
// for byte, so new wording in the viewer must be copied here.
const std::string MAIL_LINE = "Please send a mail about your video card to morvane-cards@lists.morvane.org.\n";

// The number tells which test of the pixel layout failed. The mail line belongs to these refusals
// alone; the other messages in this file end without it.
std::string case_message(int n)
{
    // The text has 49 characters besides the number, so a two-digit case needs 52 bytes with the
    // terminator, and even the longest int fits.
    char text[80];
    std::snprintf(text, sizeof text, "This program not support this video card.(case %d)\n", n);
    return text + MAIL_LINE;
}

// A picture the check never gets to read; the file exists so that only the
// display can be the reason for a refusal.
std::string picture_file(const TempDir& dir)
{
    const std::string path = dir.file("picture.jpg");
    write_file(path, encode_jpeg(make_photo(64, 48)));
    return path;
}

// `find_line` gives -1 when nothing matches, so function 4F02, the VBE mode set, may not appear in
// the log at all. This suits refusals made before graphics; a failure after the mode set would
// need other checks.
void expect_refused(const ViewerRun& run, const std::string& message)
{
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.err, message);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(find_line(run.log, "INT10 AX=4F02"), -1) << "a mode was set";
    EXPECT_FALSE(run.has_final);
}

TEST(DisplayCheck, CardWithoutVesaBios)
{
    TempDir dir;
    const std::string card = write_card(dir.file("novbe.card"), {}, "vbe no");
    const ViewerRun run = run_viewer(dir, {picture_file(dir)}, {{"MORVANE_CARD", card}});
    expect_refused(run, "VESA Super VGA BIOS not installed.\n");
}

TEST(DisplayCheck, InfoBlocksNotAllocatable)
{
    // The controller block takes 276 bytes (18 paragraphs), the mode block
    // 296 (19 paragraphs).
    struct Case {
        const char* name;
        // Taken as bytes, 270 is less than the 288 of 18 paragraphs, while 400 covers them and
        // leaves 112, short of the 304 that 19 paragraphs need.
        const char* dos_memory;
        bool first_obtained;
    };
    const Case cases[] = {
        {"no room for the first block", "270", false},
        {"room for the first block only", "400", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ViewerRun run = run_viewer(dir, {picture_file(dir)}, {{"MORVANE_DOS_MEMORY", c.dos_memory}});
        expect_refused(run, "VESA Super VGA BIOS not installed.\n");
        EXPECT_EQ(find_line(run.log, "RMINT10 AX=4F00"), -1) << "the BIOS was asked without a block";
        // BX holds the size in paragraphs: 12h is 18, the controller block. The mode block below
        // is 13h, or 19.
        const long first = find_line(run.log, "DPMI AX=0100 BX=0012");
        // Must stop the test on failure, since -1 would be used as an index into the log below.
        ASSERT_GE(first, 0);
        // Without a first block there is nothing to give back, so no free may be logged and no
        // second request is looked for.
        if (!c.first_obtained) {
            EXPECT_EQ(run.log[first], "DPMI AX=0100 BX=0012 -> FAIL");
            EXPECT_EQ(count_lines(run.log, "DPMI AX=0101"), 0);
            continue;
        }
        // `rfind` with position 0 matches at the start of the line only, which leaves the segment
        // and selector behind it open.
        ASSERT_EQ(run.log[first].rfind("DPMI AX=0100 BX=0012 -> OK SEG=", 0), 0u) << run.log[first];
        const long second = find_line(run.log, "DPMI AX=0100 BX=0013", first + 1);
        ASSERT_GT(second, first);
        EXPECT_EQ(run.log[second], "DPMI AX=0100 BX=0013 -> FAIL");
        // The first block goes back, by its selector.
        const std::string sel = run.log[first].substr(run.log[first].find("SEL=") + 4, 4);
        // The search starts behind the failed request, so the free must come as its consequence.
        // The count below then rules out a second free for the block that was not obtained.
        const long freed = find_line(run.log, "DPMI AX=0101", second + 1);
        ASSERT_GT(freed, second) << "the first block was not freed";
        EXPECT_EQ(run.log[freed], "DPMI AX=0101 DX=" + sel);
        EXPECT_EQ(count_lines(run.log, "DPMI AX=0101"), 1);
    }
}

TEST(DisplayCheck, ModeNotInTheList)
{
    struct Case {
        const char* option;
        const char* message;
    };
    // No card is named, so the built-in one answers. The number in the message shows how the
    // option was read: a bare -m leaves 0, and 1FF is taken in capitals but printed in small
    // letters.
    const Case cases[] = {
        {"-m10f", "Video System not support VESA Video Mode 0x10f.\n"},
        {"-m", "Video System not support VESA Video Mode 0x0.\n"},
        // No prefix is understood: 0, x (33), 1, 1, 2 give 0x21112.
        {"-m0x112", "Video System not support VESA Video Mode 0x21112.\n"},
        // G counts 16: 1 * 16 + 16.
        {"-m1G", "Video System not support VESA Video Mode 0x20.\n"},
        {"-m1FF", "Video System not support VESA Video Mode 0x1ff.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        const ViewerRun run = run_viewer(dir, {c.option, picture_file(dir)});
        expect_refused(run, c.message);
    }
}

// The tens of a case number follow the depth that was tested, and the units follow the fault: 2, 3
// and 4 for the size of red, green and blue, 5, 6 and 7 for their positions. The first fault found
// decides: 4:4:4 in 12 bpp has three wrong sizes but ends as 22, for red. Red at bit 0 is a valid
// start in 24 and 32 bpp, so those rows fail later, at green (36, 46) or blue (37, 47).
TEST(DisplayCheck, LayoutsRefusedWithTheirCase)
{
    struct Case {
        int expected_case;
        unsigned bpp;
        // Each colour is written as size@lowest bit, so red=5@11 covers bits 11 to 15.
        const char* masks;
    };
    // clang-format off
    const Case cases[] = {
        {12, 16, "red=6@11 green=6@5 blue=5@0"},
        {14, 16, "red=5@11 green=6@5 blue=4@0"},
        {15, 16, "red=5@10 green=6@5 blue=5@0"},
        {16, 16, "red=5@11 green=6@4 blue=5@0"},
        {17, 16, "red=5@11 green=6@5 blue=5@1"},
        {22, 15, "red=4@10 green=5@5 blue=5@0"},
        {23, 15, "red=5@10 green=4@5 blue=5@0"},
        {23, 16, "red=5@11 green=4@5 blue=5@0"},  // green size differs: on to the 15-bit test
        {24, 15, "red=5@10 green=5@5 blue=4@0"},
        {25, 15, "red=5@11 green=5@5 blue=5@0"},
        {26, 15, "red=5@10 green=5@6 blue=5@0"},
        {27, 15, "red=5@10 green=5@5 blue=5@1"},
        {22, 12, "red=4@8 green=4@4 blue=4@0"},   // any other 2-byte depth: the 15-bit test
        {32, 24, "red=7@16 green=8@8 blue=8@0"},
        {33, 24, "red=8@16 green=7@8 blue=8@0"},
        {34, 24, "red=8@16 green=8@8 blue=7@0"},
        {35, 24, "red=8@8 green=8@8 blue=8@0"},
        {36, 24, "red=8@0 green=8@16 blue=8@8"},
        {37, 24, "red=8@0 green=8@8 blue=8@0"},
        {42, 32, "red=7@16 green=8@8 blue=8@0"},
        {43, 32, "red=8@16 green=7@8 blue=8@0"},
        {44, 32, "red=8@16 green=8@8 blue=7@0"},
        {45, 32, "red=8@8 green=8@8 blue=8@0"},
        {46, 32, "red=8@0 green=8@16 blue=8@8"},
        {47, 32, "red=8@0 green=8@8 blue=8@0"},
        {50, 0, "pitch=320"},
        {50, 33, ""},
        {50, 255, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Cases 22, 23 and 50 occur more than once, so the depth and masks are needed to tell
        // which row failed.
        SCOPED_TRACE("case " + std::to_string(c.expected_case) + ", bpp " + std::to_string(c.bpp) + " " + c.masks);
        TempDir dir;
        const std::string card = write_card(dir.file("layout.card"), {mode_line(0x150, 320, 240, c.bpp, c.masks)});
        const ViewerRun run = run_viewer(dir, {"-m150", picture_file(dir)}, {{"MORVANE_CARD", card}});
        expect_refused(run, case_message(c.expected_case));
    }
}

TEST(DisplayCheck, FourBitModeRefused)
{
    TempDir dir;
    // Four bits get a message of their own, unlike 0, 33 and 255 bits, which end as case 50.
    const std::string card = write_card(dir.file("vga16.card"), {mode_line(0x102, 800, 600, 4)});
    const ViewerRun run = run_viewer(dir, {"-m102", picture_file(dir)}, {{"MORVANE_CARD", card}});
    expect_refused(run, "This program supports 8 bits color mode and more.\n");
}

// Layouts that pass: drawn as the model of the accepted depth says.
TEST(DisplayCheck, UnusualLayoutsAcceptedAndDrawn)
{
    struct Case {
        const char* name;
        unsigned bpp;
        const char* masks;
        // What the viewer must treat the mode as, which can differ from the reported depth: 5:5:5
        // reported as 16 bpp is modelled as 15. The last value is true where red lies at bit 0.
        VideoMode drawn_as;
    };
    const Case cases[] = {
        {"16 bpp without masks: 5:6:5", 16, "red=0@0 green=0@0 blue=0@0", {160, 120, 16, false}},
        {"15 bpp without masks: 5:5:5", 15, "red=0@0 green=0@0 blue=0@0", {160, 120, 15, false}},
        {"24 bpp without masks: blue first", 24, "red=0@0 green=0@0 blue=0@0", {160, 120, 24, false}},
        {"32 bpp without masks: blue first", 32, "red=0@0 green=0@0 blue=0@0", {160, 120, 32, false}},
        {"5:5:5 reported as 16 bpp", 16, "red=5@10 green=5@5 blue=5@0", {160, 120, 15, false}},
        {"24 bpp red at bit 0", 24, "red=8@0 green=8@8 blue=8@16", {160, 120, 24, true}},
        {"32 bpp red at bit 0", 32, "red=8@0 green=8@8 blue=8@16", {160, 120, 32, true}},
    };
    // One decode serves all the rows, because they differ in how pixels are stored and not in the
    // picture. At 120 x 90 it fits the 160 x 120 screen whole.
    const std::vector<uint8_t> jpeg = encode_jpeg(make_photo(120, 90, 7));
    const Decoded picture = reference_decode(jpeg);
    ASSERT_EQ(picture.fatal, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string card = write_card(dir.file("odd.card"), {mode_line(0x160, 160, 120, c.bpp, c.masks)});
        const std::string file = dir.file("photo.jpg");
        write_file(file, jpeg);
        const ViewerRun run = run_viewer(dir, {"-m160", "-!", file}, {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        ASSERT_TRUE(run.has_final);
        EXPECT_TRUE(same_image(model_screen(picture, c.drawn_as), run.final_screen));
    }
}

}  // namespace
