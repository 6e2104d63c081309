// Placement of the picture on the screen, the row converters and the redraw
// that gives way to a waiting key.
#include <gtest/gtest.h>

#include "picture/pixel_form.h"
#include "support/screen_fixture.h"

namespace {

using view_test::ScreenTest;
using view_test::written_runs;

class ViewportTest : public ScreenTest {};

TEST_F(ViewportTest, SetViewCentresSmallAndCropsLargeEachWayApart) {
    struct Case {
        const char* name;
        uint32_t screen_w, screen_h, w, h;
        uint32_t x, y, visible_w;
        int32_t visible_h;
    };
    const Case cases[] = {
        {"one pixel short both ways", 640, 480, 639, 479, 0, 0, 639, 479},
        {"exactly the screen", 640, 480, 640, 480, 0, 0, 640, 480},
        {"wide and short", 640, 480, 900, 300, 0, 90, 640, 300},
        {"narrow and tall", 640, 480, 101, 1000, 269, 0, 101, 480},
        {"small, odd margins", 640, 480, 100, 51, 270, 214, 100, 51},
        {"larger both ways", 800, 600, 4000, 3000, 0, 0, 800, 600},
        {"one pixel", 640, 480, 1, 1, 319, 239, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        describe_screen(c.screen_w, c.screen_h, 24);
        set_view(c.w, c.h);
        EXPECT_EQ(view_state.picture_width, c.w);
        EXPECT_EQ(view_state.picture_height, c.h);
        EXPECT_EQ(view_state.screen_x, c.x);
        EXPECT_EQ(view_state.screen_y, c.y);
        EXPECT_EQ(view_state.visible_width, c.visible_w);
        EXPECT_EQ(view_state.visible_height, c.visible_h);
    }
}

TEST_F(ViewportTest, ReducedViewShowsEveryRowAndCentresTheReducedSize) {
    struct Case {
        const char* name;
        uint32_t w, h;
        int32_t ratio;
        uint32_t x, y;
    };
    // 640 x 480 screen; reduced size = floor(size * ratio / 1024).
    // clang-format off
    const Case cases[] = {
        {"2048 x 1536 at 320", 2048, 1536, 320, 0, 0},     // 640 x 480
        {"1000 x 300 at 656", 1000, 300, 656, 0, 144},     // 640 x 192
        {"2.5 times at 410", 1600, 1200, 410, 0, 0},       // 640 x 480
        {"tall at 500", 700, 960, 500, 149, 6},            // 341 x 468: (640-341)/2, (480-468)/2
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        describe_screen(640, 480, 24);
        set_reduced_view(c.w, c.h, c.ratio);
        EXPECT_EQ(view_state.picture_width, c.w);
        EXPECT_EQ(view_state.visible_width, c.w);
        EXPECT_EQ(view_state.picture_height, c.h);
        EXPECT_EQ(view_state.visible_height, static_cast<int32_t>(c.h));
        EXPECT_EQ(view_state.screen_x, c.x);
        EXPECT_EQ(view_state.screen_y, c.y);
    }
}

// Each converter against bytes worked out by hand. The picture is 2 x 2,
// drawn at pan (1, 1) so that only its last pixel is converted.
TEST_F(ViewportTest, EveryConverterGivesTheModesBytes) {
    struct Case {
        const char* name;
        uint32_t bits;
        bool grey, swap;
        RowConverter converter;
        std::vector<uint8_t> last_pixel;  // as stored: 1 byte, or blue, green, red
        std::vector<uint8_t> screen;      // what the line buffer must hold
    };
    const Case cases[] = {
        {"8-bit index", 8, false, false, convert_row_8, {77}, {77}},
        {"8-bit grey", 8, true, true, convert_row_8, {200}, {200}},
        // (200>>3)<<11 | (200>>2)<<5 | (200>>3) = 0xCE59, low byte first
        {"grey 200 in 16 bit", 16, true, false, convert_row_gray16, {200}, {0x59, 0xCE}},
        // grey 128 in 5:5:5: 16<<10 | 16<<5 | 16 = 0x4210
        {"grey 128 in 15 bit", 15, true, false, convert_row_gray16, {128}, {0x10, 0x42}},
        // red 255 only: 0xF800; the swap flag plays no part in 2-byte modes
        {"pure red in 16 bit", 16, false, true, convert_row_color16, {0, 0, 255}, {0x00, 0xF8}},
        // blue 255 only in 5:5:5: 0x001F
        {"pure blue in 15 bit", 15, false, false, convert_row_color16, {255, 0, 0}, {0x1F, 0x00}},
        {"grey in 24 bit", 24, true, true, convert_row_gray24, {9}, {9, 9, 9}},
        {"colour in 24 bit", 24, false, false, convert_row_color24, {10, 20, 30}, {10, 20, 30}},
        {"swapped 24 bit", 24, false, true, convert_row_swapped24, {10, 20, 30}, {30, 20, 10}},
        {"grey in 32 bit", 32, true, false, convert_row_gray32, {9}, {9, 9, 9, 0}},
        {"colour in 32 bit", 32, false, false, convert_row_color32, {10, 20, 30}, {10, 20, 30, 0}},
        {"swapped 32 bit", 32, false, true, convert_row_swapped32, {10, 20, 30}, {30, 20, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot("");
        describe_screen(640, 480, c.bits);
        options.grayscale = c.grey;
        options.swap_red_blue = c.swap;
        const size_t s = c.last_pixel.size();
        std::vector<uint8_t> stored(4 * s, 0xA5);  // the other three pixels must not show
        std::copy(c.last_pixel.begin(), c.last_pixel.end(), stored.begin() + 3 * s);
        store_picture(2, 2, stored);
        EXPECT_EQ(view_state.row_converter, c.converter);
        view_state.row_writer = view_test::capture_run;
        view_state.visible_width = 1;  // one pixel from the pan offset
        view_state.row_converter(0, 1, 1);
        ASSERT_EQ(written_runs().size(), 1u);
        EXPECT_EQ(written_runs()[0].bytes, c.screen);
        EXPECT_EQ(written_runs()[0].count, 1u);
    }
}

// Grey wins over the exchange flag; the flag counts only in 3- and 4-byte
// modes, and a grey picture in an 8-bit mode is told from palette indexes.
TEST_F(ViewportTest, PixelFormFollowsTheModeAndTheFlags) {
    const struct {
        uint32_t bits;
        bool grey, swap;
        PixelForm form;
    } cases[] = {
        {8, false, false, FORM_INDEXED_8},  {8, false, true, FORM_INDEXED_8},   {8, true, true, FORM_GREY_8},
        {15, false, true, FORM_COLOUR_16},  {16, true, false, FORM_GREY_16},    {24, true, true, FORM_GREY_24},
        {24, false, false, FORM_COLOUR_24}, {24, false, true, FORM_SWAPPED_24}, {32, false, false, FORM_COLOUR_32},
        {32, false, true, FORM_SWAPPED_32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << (c.grey ? " grey" : "") << (c.swap ? " swap" : ""));
        describe_screen(640, 480, c.bits);
        options.grayscale = c.grey;
        options.swap_red_blue = c.swap;
        EXPECT_TRUE(choose_pixel_form());
        EXPECT_EQ(pixel_form, c.form);
    }
    // A mode of more than four bytes a pixel has no form: the last one stays.
    display_mode.bytes_per_pixel = 5;
    EXPECT_FALSE(choose_pixel_form());
    EXPECT_EQ(pixel_form, FORM_SWAPPED_32);
}

// A 1000-wide colour picture at pan (32, 64): window row r starts at store
// byte ((r + 64) x 1000 + 32) x 3, and goes to screen row r + screen_y.
TEST_F(ViewportTest, ConverterReadsFromThePanOffsetAndWritesAtTheWindowRow) {
    describe_screen(640, 480, 24);
    const uint32_t width = 1000, height = 600;
    std::vector<uint8_t> stored(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 7 + i / 251);
    store_picture(width, height, stored);
    view_state.row_writer = view_test::capture_run;
    for (int32_t r : {0, 5, 479}) {
        SCOPED_TRACE(r);
        written_runs().clear();
        view_state.row_converter(r, 32, 64);
        ASSERT_EQ(written_runs().size(), 1u);
        const auto& run = written_runs()[0];
        EXPECT_EQ(run.x, 0u);
        EXPECT_EQ(run.y, static_cast<uint32_t>(r));
        EXPECT_EQ(run.count, 640u);
        const size_t start = (static_cast<size_t>(r + 64) * 1000 + 32) * 3;
        const std::vector<uint8_t> expected(stored.begin() + start, stored.begin() + start + 640 * 3);
        EXPECT_EQ(run.bytes, expected);
    }
}

TEST_F(ViewportTest, RedrawDrawsEveryWindowRowInOrderWhenNoKeyWaits) {
    describe_screen(640, 480, 8);
    std::vector<uint8_t> stored(50 * 30);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i);
    store_picture(50, 30, stored);
    view_state.row_writer = view_test::capture_run;
    redraw_view(0, 0);
    ASSERT_EQ(written_runs().size(), 30u);
    for (uint32_t r = 0; r < 30; ++r) {
        EXPECT_EQ(written_runs()[r].y, view_state.screen_y + r);
        EXPECT_EQ(written_runs()[r].bytes[0], stored[r * 50]);
    }
}

TEST_F(ViewportTest, RedrawDrawsNoRowWhenAKeyIsAlreadyWaiting) {
    boot("after:0 x");
    describe_screen(640, 480, 24);
    store_picture(10, 10, std::vector<uint8_t>(300, 1));
    view_state.row_writer = view_test::capture_run;
    ASSERT_TRUE(pc::key_waiting());
    redraw_view(0, 0);
    EXPECT_TRUE(written_runs().empty());
    EXPECT_TRUE(pc::key_waiting());
    EXPECT_EQ(pc::key_read(), 'x');
}

}  // namespace
