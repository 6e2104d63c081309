// Checks the bundled test card, share/sample.jpg: that it is the 1024 x 768
// colour picture that scripts/run.sh shows by default, and that its parts are
// where the card's layout puts them, so that a stale or wrong file is caught.
// Expected colours are those the card is drawn with; the tolerances allow for
// the JPEG coding at quality 90.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Decodes with the library's own error manager; a broken file ends the test
// program with the library's message, which is failure enough here.
Picture decode(const std::string& path)
{
    Picture pic;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return pic;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    pic.components = cinfo.num_components;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    pic.width = static_cast<int>(cinfo.output_width);
    pic.height = static_cast<int>(cinfo.output_height);
    pic.rgb.resize(static_cast<std::size_t>(pic.width) * pic.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &pic.rgb[static_cast<std::size_t>(cinfo.output_scanline) * pic.width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    return pic;
}

const Picture& card()
{
    static const Picture pic = decode(std::string(MORVANE_SOURCE_DIR) + "/share/sample.jpg");
    return pic;
}

struct ColourCase {
    const char* name;
    int x, y;
    int r, g, b;
    int tolerance;
};

void expect_colours(const ColourCase* cases, std::size_t count)
{
    const Picture& pic = card();
    for (std::size_t i = 0; i < count; ++i) {
        const ColourCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const unsigned char* p = pic.at(c.x, c.y);
        EXPECT_NEAR(p[0], c.r, c.tolerance) << "red at " << c.x << "," << c.y;
        EXPECT_NEAR(p[1], c.g, c.tolerance) << "green at " << c.x << "," << c.y;
        EXPECT_NEAR(p[2], c.b, c.tolerance) << "blue at " << c.x << "," << c.y;
    }
}

TEST(SamplePicture, IsA1024By768ColourPicture)
{
    const Picture& pic = card();
    ASSERT_EQ(pic.width, 1024) << "share/sample.jpg missing or of the wrong size";
    EXPECT_EQ(pic.height, 768);
    EXPECT_EQ(pic.components, 3);
}

// Eight bars of 128 pixels from row 64 to 255, brightest first; sampled at
// the centre of each bar.
TEST(SamplePicture, ColourBarsInOrder)
{
    ASSERT_EQ(card().width, 1024);
    // clang-format off
    const ColourCase bars[] = {
        {"white bar", 64, 160, 255, 255, 255, 8},   {"yellow bar", 192, 160, 255, 255, 0, 8},
        {"cyan bar", 320, 160, 0, 255, 255, 8},     {"green bar", 448, 160, 0, 255, 0, 8},
        {"magenta bar", 576, 160, 255, 0, 255, 8},  {"red bar", 704, 160, 255, 0, 0, 8},
        {"blue bar", 832, 160, 0, 0, 255, 8},       {"black bar", 960, 160, 0, 0, 0, 8},
    };
    // clang-format on
    expect_colours(bars, std::size(bars));
}

// The ramps run 0..255 across the width (x / 4), one component each: red
// from row 256, green from 280, blue from 304, each 24 rows high; the grey
// ramp from row 328 and sixteen grey steps of 64 pixels (k x 17) from row 360.
TEST(SamplePicture, RampsAndGreySteps)
{
    ASSERT_EQ(card().width, 1024);
    std::vector<ColourCase> cases = {
        {"red ramp middle", 512, 268, 128, 0, 0, 10},
        {"green ramp three quarters", 768, 292, 0, 192, 0, 10},
        {"blue ramp quarter", 256, 316, 0, 0, 64, 10},
        {"grey ramp middle", 512, 344, 128, 128, 128, 6},
    };
    // clang-format off
    static const char* const STEP_NAMES[16] = {
        "grey step 0", "grey step 1", "grey step 2",  "grey step 3",  "grey step 4",  "grey step 5",
        "grey step 6", "grey step 7", "grey step 8",  "grey step 9",  "grey step 10", "grey step 11",
        "grey step 12", "grey step 13", "grey step 14", "grey step 15",
    };
    // clang-format on
    for (int k = 0; k < 16; ++k) cases.push_back({STEP_NAMES[k], k * 64 + 32, 376, k * 17, k * 17, k * 17, 4});
    expect_colours(cases.data(), cases.size());
}

// Corner squares of 16 pixels inside the 1-pixel frame: red top left, green
// top right, blue bottom left, white bottom right.
TEST(SamplePicture, CornerMarks)
{
    ASSERT_EQ(card().width, 1024);
    const ColourCase corners[] = {
        {"top-left red", 10, 10, 255, 0, 0, 40},
        {"top-right green", 1013, 10, 0, 255, 0, 40},
        {"bottom-left blue", 10, 757, 0, 0, 255, 40},
        {"bottom-right white", 1013, 757, 255, 255, 255, 40},
    };
    expect_colours(corners, std::size(corners));
}

// The stripe blocks (rows 400..511 vertical, 520..631 horizontal) alternate
// black and white every 1, 2, 3 and 4 pixels from x = 4 in each 128-pixel
// block. Sampled across one block, the brightness must follow the pattern:
// the coding may blur it but not lose it.
TEST(SamplePicture, FineStripesSurviveCoding)
{
    const Picture& pic = card();
    ASSERT_EQ(pic.width, 1024);
    struct Case {
        const char* name;
        int width;      // stripe width in pixels
        bool vertical;  // stripes run down the picture
    };
    // clang-format off
    const Case cases[] = {
        {"1-pixel vertical", 1, true},   {"2-pixel vertical", 2, true},
        {"3-pixel vertical", 3, true},   {"4-pixel vertical", 4, true},
        {"1-pixel horizontal", 1, false}, {"2-pixel horizontal", 2, false},
        {"3-pixel horizontal", 3, false}, {"4-pixel horizontal", 4, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int block_left = (c.width - 1) * 128 + 4;
        const int block_top = c.vertical ? 400 : 520;
        int wrong = 0;
        for (int i = 8; i < 104; ++i) {
            const int x = c.vertical ? block_left + i : block_left + 60;
            const int y = c.vertical ? block_top + 56 : block_top + i;
            const bool white = (i / c.width) % 2 == 0;
            const unsigned char* p = pic.at(x, y);
            const int grey = (p[0] + p[1] + p[2]) / 3;
            if (white ? grey < 160 : grey > 95) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "pixels off the stripe pattern";
    }
}

}  // namespace
