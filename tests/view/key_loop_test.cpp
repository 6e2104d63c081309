// The viewer key loop: pan conversion between factors, panning limits, the
// turn, the fit views at the start and on R, and the way back from the
// magnified view.
#include <gtest/gtest.h>

#include "support/scale_fixture.h"
#include "view/key_loop.h"

namespace {

using view_test::ScaleTest;

class KeyLoopTest : public ScaleTest {
protected:
    // A colour picture whose pixel (x, y) is stored as blue x & 255,
    // green x >> 8, red y & 255, so the screen tells which pixel it shows.
    void store_coded_picture(uint32_t width, uint32_t height) {
        std::vector<uint8_t> stored(static_cast<size_t>(width) * height * 3);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* p = &stored[(static_cast<size_t>(y) * width + x) * 3];
                p[0] = static_cast<uint8_t>(x & 0xFF);
                p[1] = static_cast<uint8_t>(x >> 8);
                p[2] = static_cast<uint8_t>(y & 0xFF);
            }
        store_picture(width, height, stored);
    }

    // The picture column shown at screen (x, y) of a 24-bit mode.
    static uint32_t column_at(uint32_t x, uint32_t y) {
        const std::vector<uint8_t> p = screen_pixel(x, y);
        return p[0] + 256u * p[1];
    }
};

TEST_F(KeyLoopTest, ConvertPanKeepsTheCentreAndClampsToTheTargetRange) {
    struct Case {
        const char* name;
        bool vertical;
        uint32_t picture, offset, from, to;
        int32_t expected;
    };
    // Screen 640 x 480. half(f) = picture/2 when picture*f < screen, else (screen/f)/2.
    // clang-format off
    const Case cases[] = {
        {"normal 180 to factor 4 on 1000", false, 1000, 180, 1, 4, 420},   // 180+320-80
        {"back from factor 4", false, 1000, 420, 4, 1, 180},
        {"100 wide fits at 4", false, 100, 0, 1, 4, 0},
        {"100 wide from 4 to 8", false, 100, 0, 4, 8, 10},                 // 0+50-40
        {"100 high from 4 to 8", true, 100, 0, 4, 8, 20},                  // 0+50-30
        {"left edge to factor 2", false, 1000, 0, 1, 2, 160},              // 0+320-160
        {"negative becomes 0", false, 1000, 0, 2, 1, 0},                   // 0+160-320
        {"centre left of the edge", false, 1000, 10, 8, 1, 0},             // 10+40-320 < 0
        {"past the right edge at 1", false, 1000, 840, 4, 1, 360},         // 600, (1000-600)<640
        {"past the bottom edge at 3", true, 500, 400, 8, 3, 340},          // 400+30-80=350; (500-350)*3<480 -> 500-160
        {"fits at the target factor", true, 200, 50, 8, 2, 0},             // 200*2 <= 480
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        describe_screen(640, 480, 24);
        view_state.picture_width = c.vertical ? 2000 : c.picture;
        view_state.picture_height = c.vertical ? c.picture : 2000;
        const int32_t got = c.vertical ? convert_pan_y(c.offset, c.from, c.to) : convert_pan_x(c.offset, c.from, c.to);
        EXPECT_EQ(got, c.expected);
    }
}

// A round trip 1 -> q -> 1 gives the offset back whenever neither step clamps;
// whether a step clamps is worked out here from the centres alone.
TEST_F(KeyLoopTest, ConvertPanRoundTripsWhenNothingIsClamped) {
    describe_screen(640, 480, 24);
    view_state.picture_width = 1000;
    int unclamped_trips = 0;
    for (uint32_t q = 2; q <= 8; ++q) {
        SCOPED_TRACE(q);
        const int32_t half1 = 320;
        const int32_t halfq = static_cast<int32_t>(640 / q / 2);
        const int32_t top = static_cast<int32_t>(1000 - (640 + q - 1) / q);
        for (uint32_t a = 0; a <= 360; ++a) {
            const int32_t there = static_cast<int32_t>(a) + half1 - halfq;
            const int32_t got = convert_pan_x(a, 1, q);
            if (there < 0 || there > top) continue;  // the outward step clamps
            ASSERT_EQ(got, there) << "offset " << a;
            ASSERT_EQ(convert_pan_x(static_cast<uint32_t>(got), q, 1), static_cast<int32_t>(a)) << "offset " << a;
            ++unclamped_trips;
        }
    }
    EXPECT_GT(unclamped_trips, 0);
}

TEST_F(KeyLoopTest, ArrowsPanBy32AndStopAtThePicturesEdge) {
    struct Case {
        const char* keys;
        uint32_t column;
    };
    // 1000 x 480 on 640 x 480: x stops at 360; up and down never move.
    // clang-format off
    const Case cases[] = {
        {"right*11 q", 352},
        {"right*12 q", 360},
        {"right*20 down*3 q", 360},
        {"right*3 left q", 64},
        {"left*2 up q", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        boot(c.keys);
        enter_mode(0x112);
        store_coded_picture(1000, 480);
        EXPECT_EQ(view_key_loop(), 'q');
        EXPECT_EQ(column_at(0, 0), c.column);
        EXPECT_EQ(screen_pixel(0, 479)[2], 479 & 0xFF);  // row 479 at the bottom: y stayed 0
    }
}

TEST_F(KeyLoopTest, TheOpeningRedrawsAtFullSizeOnlyAfterAReducedDecode) {
    struct Case {
        const char* name;
        int reduce_ratio, skip;
        bool drawn;
        int result;
    };
    const Case cases[] = {
        {"reduced while decoding", 656, 0, true, 'q'},
        {"drawn plainly while decoding", 0, 0, false, 'q'},
        {"-! returns at once", 656, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot("q x");
        enter_mode(0x112);
        store_coded_picture(1000, 300);
        set_reduced_view(1000, 300, 656);  // as the sink left it
        view_state.row_writer = reduced_row_writer;
        reduction_ratio = c.reduce_ratio;
        options.skip_key_loop = c.skip;
        EXPECT_EQ(view_key_loop(), c.result);
        // Full size: 1000 x 300 shows from (0, 90), picture row 0 on top.
        EXPECT_EQ(screen_pixel(639, 90),
                  c.drawn ? (std::vector<uint8_t>{639 & 0xFF, 639 >> 8, 0}) : (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(view_state.row_writer, c.skip ? RowWriter{reduced_row_writer} : RowWriter{write_run});
        EXPECT_EQ(pc::key_read(), c.skip ? 'q' : 'x');
    }
}

TEST_F(KeyLoopTest, LeavingKeysEndTheLoopWithTheirCode) {
    const struct {
        const char* keys;
        int code;
    } cases[] = {{"enter", 13}, {"lf", 10},       {"esc", 27},  {"space", 32},
                 {"Q", 'Q'},    {"1 0 x q", 'q'}, {"4 Q", 'Q'}, {"3 r q", 'q'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        boot(c.keys);
        enter_mode(0x112);
        store_coded_picture(100, 100);
        EXPECT_EQ(view_key_loop(), c.code);
        EXPECT_EQ(screen_pixel(270, 190), (std::vector<uint8_t>{0, 0, 0}));  // nothing was drawn
    }
}

TEST_F(KeyLoopTest, NineTurnsThePictureAndShowsItCentredAgain) {
    boot("9 q");
    enter_mode(0x112);
    store_coded_picture(300, 200);
    EXPECT_EQ(view_key_loop(), 'q');
    EXPECT_EQ(view_state.picture_width, 200u);
    EXPECT_EQ(view_state.picture_height, 300u);
    // The turned picture's top-left pixel was the original's bottom-left (0, 199).
    EXPECT_EQ(screen_pixel(220, 90), (std::vector<uint8_t>{0, 0, 199}));
    // Turned (199, 1) was original (1, 0); turned (0, 1) was original (1, 199).
    EXPECT_EQ(screen_pixel(419, 91), (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_EQ(screen_pixel(220, 91), (std::vector<uint8_t>{1, 0, 199}));
    EXPECT_EQ(screen_pixel(219, 90), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(screen_pixel(420, 90), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(KeyLoopTest, TheMagnifiedViewHandsThePanBackCentreForCentre) {
    // 192 -> factor 4: 432 -> factor 3: 406 -> normal view: 192.
    boot("right*6 4 3 1 q");
    enter_mode(0x112);
    store_coded_picture(1000, 480);
    EXPECT_EQ(view_key_loop(), 'q');
    EXPECT_EQ(column_at(0, 0), 192u);
    EXPECT_EQ(magnify_state.factor, 3);
    EXPECT_EQ(magnify_state.pan_x, 406);
}

TEST_F(KeyLoopTest, TheFirstFitViewEndsTheViewingOnAnyKeyButSpace) {
    const struct {
        const char* keys;
        int code;
    } cases[] = {{"space q", 'q'}, {"esc", 27}, {"enter", 13}, {"right q", 0}, {"x", 'x'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        boot(c.keys);
        enter_mode(0x112);
        store_coded_picture(1280, 960);
        options.fit_at_start = 1;
        EXPECT_EQ(view_key_loop(), c.code);
        // Ratio 512 halves the picture: screen column 639 is the mean of
        // columns 1278 and 1279, blue (254 + 255) / 2 = 254, green 4. Space
        // brings the full-size view at (0, 0), which shows column 639 there.
        EXPECT_EQ(column_at(639, 0), c.code == 'q' ? 639u : 1278u);
    }
}

TEST_F(KeyLoopTest, EightBitColourHasNoFitViews) {
    struct Case {
        const char* name;
        const char* keys;
        int fit_at_start;
        bool drawn;  // whether the normal view is on the screen at the end
    };
    const Case cases[] = {
        {"R does nothing", "r q", 0, false},
        {"fit at start shows the full-size view", "q", 1, true},
        {"R in the magnified view comes back to the normal view", "4 r q", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(c.keys);
        enter_mode(0x101);
        std::vector<uint8_t> indexes(100 * 100);
        for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<uint8_t>(1 + i % 200);
        store_picture(100, 100, indexes);
        options.fit_at_start = c.fit_at_start;
        EXPECT_EQ(view_key_loop(), 'q');
        // The picture sits at (270, 190); its pixel (5, 7) is index 1 + 705 % 200.
        const uint8_t expected = c.drawn ? static_cast<uint8_t>(1 + 705 % 200) : 0;
        EXPECT_EQ(screen_pixel(275, 197)[0], expected);
    }
}

}  // namespace
