// Checks of the test support itself against values worked out by hand: the
// screen model that the drawing tests trust, and the files the fixtures make.

#include <gtest/gtest.h>

#include "support/viewer.h"

using namespace support;

namespace {

// Every pixel is the same three bytes in red, green, blue order, w * h times with no row padding.
// That makes the expected screen uniform, so a test can tell picture from background by colour
// alone.
Decoded one_colour(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    Decoded d;
    d.width = w;
    d.height = h;
    d.components = 3;
    for (uint32_t i = 0; i < w * h; ++i) d.samples.insert(d.samples.end(), {r, g, b});
    return d;
}

// Rows lie top to bottom, three bytes a pixel without padding. Nothing checks the range: callers
// keep x and y inside the image. The bytes are widened to int so that a failed comparison prints
// numbers, not characters.
std::array<int, 3> pixel(const RgbImage& image, uint32_t x, uint32_t y)
{
    const size_t i = (size_t{y} * image.width + x) * 3;
    return {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}

TEST(ScreenModel, PixelFormsByHand)
{
    Decoded grey;
    grey.width = grey.height = 1;
    grey.components = 1;
    grey.samples = {200};
    Decoded mapped;
    mapped.width = 3;
    mapped.height = 1;
    mapped.components = 3;
    mapped.colour_mapped = true;
    mapped.colours = 3;
    // One byte a pixel although components is 3: with a colour map each sample is an index, so
    // column x shows entry x.
    mapped.samples = {0, 1, 2};
    // The first index is the component, the second the entry: entry 1 is 3, 128, 8, read down the
    // three rows. Through 6 bits that becomes 0, 32, 2 and is shown as 0, 130, 8.
    mapped.colormap[0] = {255, 3, 4};
    mapped.colormap[1] = {0, 128, 200};
    mapped.colormap[2] = {7, 8, 9};
    Decoded ramp = grey;
    ramp.samples = {128};
    struct Case {
        const char* name;
        // A reference, so the pictures must be declared before the table and outlive it.
        const Decoded& picture;
        VideoMode mode;
        bool swap;
        uint32_t x;
        std::array<int, 3> shown;
    };
    const Decoded colour = one_colour(1, 1, 10, 20, 30);
    // The swap shows only in 24 and 32 bpp modes that are not red-first. In 16 bpp, 10, 20, 30
    // pack to 1, 5, 3 and widen to 8, 20, 24, with or without -s.
    const Case cases[] = {
        // 200 packs to red 25, green 50, blue 25; 25 widens to 206, 50 to 203.
        {"grey 200 in 16 bpp", grey, {1, 1, 16, false}, false, 0, {206, 203, 206}},
        {"grey 200 in 15 bpp", grey, {1, 1, 15, false}, false, 0, {206, 206, 206}},
        {"grey 200 in 24 bpp with -s", grey, {1, 1, 24, false}, true, 0, {200, 200, 200}},
        {"colour in 24 bpp", colour, {1, 1, 24, false}, false, 0, {10, 20, 30}},
        {"colour in 24 bpp with -s", colour, {1, 1, 24, false}, true, 0, {30, 20, 10}},
        {"colour in 32 bpp with -s", colour, {1, 1, 32, false}, true, 0, {30, 20, 10}},
        {"colour in red-first 24 bpp", colour, {1, 1, 24, true}, false, 0, {10, 20, 30}},
        {"colour in red-first 32 bpp with -s", colour, {1, 1, 32, true}, true, 0, {10, 20, 30}},
        {"colour in 16 bpp with -s", colour, {1, 1, 16, false}, true, 0, {8, 20, 24}},
        // Map values through 6-bit DAC entries: 255 -> 63 -> 255, 3 -> 0, 4 -> 1 -> 4.
        {"palette entry 0", mapped, {3, 1, 8, false}, false, 0, {255, 0, 4}},
        {"palette entry 1", mapped, {3, 1, 8, false}, false, 1, {0, 130, 8}},
        {"palette entry 2", mapped, {3, 1, 8, false}, false, 2, {4, 203, 8}},
        // The grey ramp: level 128 is DAC 32, shown as 130.
        {"grey ramp in 8 bpp", ramp, {1, 1, 8, false}, false, 0, {130, 130, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage screen = model_screen(c.picture, c.mode, c.swap);
        EXPECT_EQ(pixel(screen, c.x, 0), c.shown);
    }
}

TEST(ScreenModel, PlacementByHand)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        uint32_t left, top, right, bottom;  // the picture's box on a 640 x 480 screen
    };
    // The picture is centred, and an odd spare pixel goes to the right or bottom: (640 - 101) / 2
    // gives 269. What is too wide is cut, not shrunk: 900 columns fill all 640.
    const Case cases[] = {
        {"one pixel smaller each way", 639, 479, 0, 0, 639, 479},
        {"equal", 640, 480, 0, 0, 640, 480},
        {"wider but shorter", 900, 300, 0, 90, 640, 390},
        {"small", 101, 51, 269, 214, 370, 265},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage screen = model_screen(one_colour(c.w, c.h, 50, 60, 70), {640, 480, 24, false});
        // Every row is checked, but only in the columns on both sides of each vertical edge, plus
        // column 0. Where the box touches the screen's edge there is no outside neighbour, so 0 or
        // 639 stands in and the unsigned left - 1 can't wrap.
        for (uint32_t y = 0; y < 480; y += 1)
            for (uint32_t x : {0u, c.left ? c.left - 1 : 0u, c.left, c.right - 1, c.right < 640 ? c.right : 639u}) {
                // Right and bottom are the first column and row outside the box.
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                const std::array<int, 3> want = inside ? std::array<int, 3>{50, 60, 70} : std::array<int, 3>{0, 0, 0};
                ASSERT_EQ(pixel(screen, x, y), want) << "at " << x << ", " << y;
            }
    }
}

TEST(ScreenModel, ReductionByHand)
{
    // The ratio counts kept positions out of 1024, for the tighter direction and rounded up: 640 *
    // 1024 / 1000 is 655.36, so 656. A picture that fits exactly gives 1024.
    EXPECT_EQ(reduction_ratio(1000, 300, 640, 480), 656u);
    EXPECT_EQ(reduction_ratio(2048, 1536, 640, 480), 320u);
    EXPECT_EQ(reduction_ratio(1600, 1200, 640, 480), 410u);
    EXPECT_EQ(reduction_ratio(800, 600, 800, 600), 1024u);

    struct Case {
        uint32_t n;
        bool kept;  // the listed positions are the kept ones (else the dropped ones)
        std::vector<int> first;
    };
    // Whichever kind is rarer is spread evenly from position 0. For 410, steps of 1024 / 410 =
    // 2.4976 round down to 0, 2, 4, 7; for 1000, the 24 dropped ones lie 42.67 apart.
    const Case cases[] = {
        {512, true, {0, 2, 4, 6, 8}},
        {100, true, {0, 10, 20, 30, 40, 51}},
        {410, true, {0, 2, 4, 7, 9, 12, 14, 17}},
        {1000, false, {0, 42, 85, 128, 170, 213}},
        {656, false, {0, 2, 5, 8, 11, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        const std::array<bool, 1024> keep = keep_table(c.n);
        std::vector<int> listed;
        for (int i = 0; i < 1024 && listed.size() < c.first.size(); ++i)
            if (keep[i] == c.kept) listed.push_back(i);
        EXPECT_EQ(listed, c.first);
    }
    // The lists above pin only the first positions; this pins the total for each ratio below 1024.
    for (uint32_t n = 1; n < 1024; ++n) {
        const std::array<bool, 1024> keep = keep_table(n);
        ASSERT_EQ(std::count(keep.begin(), keep.end(), true), static_cast<long>(n)) << "n = " << n;
    }

    // 1000 x 300 on 640 x 480: 640 columns and 192 rows kept, from row 144.
    const RgbImage screen = model_reduced_screen(one_colour(1000, 300, 9, 9, 9), {640, 480, 24, false});
    // The rows just outside and just inside the picture: 144 + 192 = 336 is the first black one
    // below. The extra parentheses keep the macro from splitting its arguments at the commas in
    // the braces.
    EXPECT_EQ(pixel(screen, 0, 143), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(screen, 0, 144), (std::array<int, 3>{9, 9, 9}));
    EXPECT_EQ(pixel(screen, 639, 335), (std::array<int, 3>{9, 9, 9}));
    EXPECT_EQ(pixel(screen, 639, 336), (std::array<int, 3>{0, 0, 0}));
}

TEST(Fixtures, FilesDecodeAsMade)
{
    const Picture photo = make_photo(64, 40);
    EncodeOptions fine;
    fine.quality = 95;
    const std::vector<uint8_t> jpeg = encode_jpeg(photo, fine);
    // Keeps the slices below within both files.
    ASSERT_GT(jpeg.size(), 138u);
    // The identifier follows the two-byte start marker, the two-byte segment marker and the
    // two-byte length; behind the 128-byte header it moves from 6 to 134.
    EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
    const std::vector<uint8_t> headed = with_header(jpeg);
    ASSERT_EQ(headed.size(), jpeg.size() + 128);
    EXPECT_EQ(std::string(headed.begin() + 134, headed.begin() + 138), "JFIF");

    const Decoded decoded = reference_decode(jpeg);
    ASSERT_EQ(decoded.fatal, "");
    ASSERT_EQ(decoded.width, 64u);
    ASSERT_EQ(decoded.height, 40u);
    ASSERT_EQ(decoded.components, 3);
    // JPEG is lossy, so the samples are compared by their mean absolute difference. The size and
    // component checks above must come first, as the loop indexes both arrays alike.
    long error = 0;
    for (size_t i = 0; i < photo.samples.size(); ++i)
        error += std::abs(int(photo.samples[i]) - int(decoded.samples[i]));
    EXPECT_LT(error / static_cast<long>(photo.samples.size()), 16) << "the decode is not the picture";

    EncodeOptions grey;
    grey.grey = true;
    EXPECT_EQ(reference_decode(encode_jpeg(photo, grey)).components, 1);
    DecodeParams quantize;
    quantize.quantize = true;
    const Decoded mapped = reference_decode(jpeg, quantize);
    EXPECT_TRUE(mapped.colour_mapped);
    EXPECT_GT(mapped.colours, 16);
    EXPECT_LE(mapped.colours, 256);
    // One index a pixel, not three colour bytes.
    EXPECT_EQ(mapped.samples.size(), size_t{64} * 40);

    // Input that can't be decoded comes back as text in fatal, which stayed empty for the good
    // file above.
    EXPECT_EQ(reference_decode({}).fatal, "Empty input file");
    EXPECT_EQ(reference_decode({0x89, 0x50, 0x4E}).fatal, "Not a JPEG file: starts with 0x89 0x50");
    EXPECT_EQ(library_message(1003, 0), "Bogus message code 1003");
}

}  // namespace
