// Opening the picture file: a missing file, the optional 128-byte header in
// front of the JPEG stream, and the probe buffer's own memory failure.

#include <gtest/gtest.h>

#include "support/viewer.h"

using namespace support;

namespace {

// The open comes before any video call, so the message appears on the text screen that the user is
// still looking at.
TEST(PictureFile, MissingFileIsReportedBeforeTheModeSwitch)
{
    TempDir dir;
    const std::string name = dir.file("no such picture.jpg");
    const ViewerRun run = run_viewer(dir, {name});
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.err, "can't open " + name + "\n");
    EXPECT_EQ(run.result.out, "");
    // AX=4F02 is the VBE mode set and AX=0012 the VGA set of mode 12h; -1 from find_line means
    // that the log has no such line.
    EXPECT_EQ(find_line(run.log, "INT10 AX=4F02"), -1) << "the display was switched";
    EXPECT_EQ(find_line(run.log, "INT10 AX=0012"), -1) << "the display was switched";
    EXPECT_FALSE(run.has_final);
}

TEST(PictureFile, HeaderOf128BytesIsSkipped)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::vector<uint8_t> jpeg = encode_jpeg(make_photo(200, 150, 3));
    const Decoded picture = reference_decode(jpeg);
    // Both cases are held to this one screen, taken from the stream without a header: skipping the
    // 128 bytes must make the two files indistinguishable.
    const RgbImage expected = model_screen(picture, test_mode(0x112));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"plain JFIF", jpeg},
        {"behind a 128-byte header", with_header(jpeg)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("picture.jpg");
        // The same file name is overwritten for each case, so the name cannot influence how the
        // header is recognised.
        write_file(file, c.bytes);
        const ViewerRun run = run_viewer(dir, {"-m112", "-!", file}, {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        ASSERT_TRUE(run.has_final);
        EXPECT_TRUE(same_image(expected, run.final_screen));
    }
}

TEST(PictureFile, HeaderWithoutJfifTagIsNotSkipped)
{
    // Without the "JFIF" tag at 134..137 the file is read from byte 0, and
    // its first two bytes are not a JPEG start.
    TempDir dir;
    EncodeOptions no_jfif;
    // Only the tag is left out. In a JFIF file it follows the 128 header bytes, two of
    // start-of-image, two of marker and two of length, hence offset 134.
    no_jfif.jfif = false;
    const std::vector<uint8_t> file_bytes = with_header(encode_jpeg(make_photo(64, 48), no_jfif));
    // Checks the premise of the expected message: the header's own first two bytes are what the
    // decoder must complain about.
    ASSERT_EQ(file_bytes[0], 0x40);
    ASSERT_EQ(file_bytes[1], 0x41);
    const std::string file = dir.file("headed.jpg");
    write_file(file, file_bytes);
    const ViewerRun run = run_viewer(dir, {"-!", file});
    EXPECT_EQ(run.result.exit_code, 255);
    EXPECT_EQ(run.result.err, "Not a JPEG file: starts with 0x40 0x41\n");
}

// Unlike a failure of the picture store, which strikes once graphics is on, this one ends the run
// with code 1 before the VBE mode is set, so there is no screen to restore.
TEST(PictureFile, ProbeBufferMemoryFailure)
{
    TempDir dir;
    const std::string file = dir.file("photo.jpg");
    write_file(file, encode_jpeg(make_photo(64, 48)));
    const ViewerRun run = run_viewer(dir, {"-!", file}, {{"MORVANE_FAIL_ALLOC", "J-1"}});
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.err, "Insufficient memory (case J-1)\n");
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(find_line(run.log, "INT10 AX=4F02"), -1) << "the display was switched";
}

}  // namespace
