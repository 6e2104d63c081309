// Integer magnification: geometry, panning limits, the key results, the
// pixels in every mode, and the failures.
#include <gtest/gtest.h>

#include <cstring>

#include "support/scale_fixture.h"

namespace {

using view_test::ScaleTest;

// Each test boots with a key script, sets the mode, then stores a picture and runs the view. That
// order matters, because the helpers read the current mode, options and view_state when they are
// called.
class MagnifyTest : public ScaleTest {
protected:
    // A picture whose every stored byte differs from its neighbours.
    void store_varied(uint32_t width, uint32_t height) {
        choose_pixel_form();  // as the store is opened: the form sizes it
        const uint32_t s = store_pixel_size();
        std::vector<uint8_t> stored(static_cast<size_t>(width) * height * s);
        // Neighbouring bytes differ by 11, or by 12 where i / 300 steps up: byte 299 is 218 and
        // byte 300 is 230. The i / 300 term also keeps the pattern from repeating exactly every
        // 256 bytes, so a wrong offset shows.
        for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 11 + i / 300 + 1);
        store_picture(width, height, stored);
    }

    // The screen form of stored pixel (x, y), worked out from the mode's rules.
    std::vector<uint8_t> form_of(uint32_t x, uint32_t y) const {
        // The expected value comes from the test's own copy of the picture, not from the drawing
        // code. A stored pixel has three bytes, blue first, or a single byte that stands for all
        // three components.
        const uint32_t s = store_pixel_size();
        const uint8_t* p = &picture_[(static_cast<size_t>(y) * view_state.picture_width + x) * s];
        const uint8_t blue = p[0], green = s == 3 ? p[1] : p[0], red = s == 3 ? p[2] : p[0];
        switch (display_mode.bytes_per_pixel) {
        // The stored byte is expected unchanged; the palette is not applied here.
        case 1: return {p[0]};
        case 2: {
            // Components lose their low bits by truncation. Blue 1, green 12, red 23 gives 2<<11 |
            // 3<<5 | 0 = 0x1060 with 16 bits and 2<<10 | 1<<5 | 0 = 0x0820 with 15, and the low
            // byte comes first in the result. The swap option plays no part in the two-byte forms.
            const uint16_t word = display_mode.bits_per_pixel == 16
                                      ? static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3))
                                      : static_cast<uint16_t>((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
            return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
        }
        case 3:
            return options.swap_red_blue ? std::vector<uint8_t>{red, green, blue}
                                         : std::vector<uint8_t>{blue, green, red};
        default:
            return options.swap_red_blue ? std::vector<uint8_t>{red, green, blue, 0}
                                         : std::vector<uint8_t>{blue, green, red, 0};
        }
    }

    // Sized by the current mode, so it compares equal to a screen_pixel result only if called
    // after the mode is set.
    static std::vector<uint8_t> black() { return std::vector<uint8_t>(display_mode.bytes_per_pixel, 0); }

    static void paint_screen(uint8_t value) {
        std::vector<uint8_t> row(display_mode.width * display_mode.bytes_per_pixel, value);
        for (uint32_t y = 0; y < display_mode.height; ++y) write_run(0, y, display_mode.width, row.data());
    }
};

// The width shown is cut to whole factor squares: at 7, 640 / 7 = 91 squares make 637 pixels. Only
// a picture smaller than the screen is centred, as with 200 x 100 at 2, where (640 - 400) / 2 =
// 120; the 3 columns left over at 7 do not move shown_left from 0. The pan step matches 32 /
// factor truncated, so 10 at factor 3.
TEST_F(MagnifyTest, GeometryAndPanStep) {
    struct Case {
        const char* name;
        uint32_t w, h;
        int32_t factor;
        int32_t left, top, width, height, step;
    };
    const Case cases[] = {
        {"1000 x 800 at 2", 1000, 800, 2, 0, 0, 640, 480, 16},
        {"1000 x 800 at 3", 1000, 800, 3, 0, 0, 639, 480, 10},
        {"large at 7", 1000, 800, 7, 0, 0, 637, 476, 4},
        {"200 x 100 at 2, centred", 200, 100, 2, 120, 140, 400, 200, 16},
        {"exactly the screen at 2", 320, 240, 2, 0, 0, 640, 480, 16},
        {"wide and short at 4", 300, 50, 4, 0, 140, 640, 200, 8},
        {"at 5", 1000, 800, 5, 0, 0, 640, 480, 6},
        {"at 6", 1000, 800, 6, 0, 0, 636, 480, 5},
        {"at 8", 1000, 800, 8, 0, 0, 640, 480, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        describe_screen(640, 480, 24);
        view_state.picture_width = c.w;
        view_state.picture_height = c.h;
        ASSERT_EQ(open_magnify(c.factor), 0);
        EXPECT_EQ(magnify_state.factor, c.factor);
        EXPECT_EQ(magnify_state.mag_width, static_cast<int32_t>(c.w) * c.factor);
        EXPECT_EQ(magnify_state.mag_height, static_cast<int32_t>(c.h) * c.factor);
        EXPECT_EQ(magnify_state.shown_left, c.left);
        EXPECT_EQ(magnify_state.shown_top, c.top);
        EXPECT_EQ(magnify_state.shown_width, c.width);
        EXPECT_EQ(magnify_state.shown_height, c.height);
        EXPECT_EQ(magnify_state.pan_step, c.step);
        // open_magnify leaves the line buffer allocated, and no view runs here to give it back, so
        // each case frees it before the next one opens another.
        pc::heap_free(magnify_state.mag_line);
        magnify_state.mag_line = nullptr;
    }
}

// Pans count picture pixels, not screen pixels. At 2 the screen holds 320 x 240 of them, so the
// limits are 1000 - 320 = 680 and 800 - 240 = 560. At 3 the limit is (3000 - 640) / 3 = 786
// truncated, and the 213 columns shown end at 998. The repeat counts overshoot on purpose: 50
// steps of 16 would reach 800.
TEST_F(MagnifyTest, ArrowsStopAtThePanLimitsAndEntryPanIsBroughtInside) {
    struct Case {
        const char* name;
        uint32_t w, h;
        int32_t factor, pan_x, pan_y;
        const char* keys;
        int32_t end_x, end_y;
    };
    // Every script ends in q, because arrows and other extended keys keep the view running.
    const Case cases[] = {
        {"right and down at 2", 1000, 800, 2, 0, 0, "right*50 down*50 q", 680, 560},
        {"right at 3 leaves column 999 out", 1000, 800, 3, 0, 0, "right*100 q", 786, 0},
        {"first steps at 2", 1000, 800, 2, 0, 0, "right*3 down q", 48, 16},
        {"left from 5 stops at 0", 1000, 800, 2, 5, 0, "left q", 0, 0},
        {"up from 3 stops at 0", 1000, 800, 4, 0, 3, "up q", 0, 0},
        {"a fitting picture never moves", 200, 100, 2, 0, 0, "right down left up q", 0, 0},
        {"a pan past the limits is brought inside", 1000, 800, 2, 5000, -3, "q", 680, 0},
        {"another extended key only redraws", 1000, 800, 2, 10, 10, "home q", 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(c.keys);
        enter_mode(0x112);
        store_varied(c.w, c.h);
        const ViewResult left = magnify(c.factor, c.pan_x, c.pan_y);
        EXPECT_EQ(left.next, NextView::leave);
        EXPECT_EQ(left.pan_x, c.end_x);
        EXPECT_EQ(left.pan_y, c.end_y);
        // The pan is kept in the state as well as returned; a later call that cannot open its
        // buffer hands back the state's copy.
        EXPECT_EQ(magnify_state.pan_x, c.end_x);
        EXPECT_EQ(magnify_state.pan_y, c.end_y);
    }
}

// A digit from 2 to 8 other than the current factor leaves for the magnified view without clearing
// the screen. The current factor's digit and keys without a meaning are passed over, so "2 9 x 0
// 1" at factor 2 ends only at the 1.
TEST_F(MagnifyTest, KeysGiveTheirResultsAndClearOnlyWhenLeaving) {
    constexpr NextView normal = NextView::normal, fit = NextView::fit, leave = NextView::leave,
                       magnified = NextView::magnified;
    struct Case {
        const char* keys;
        NextView next;
        int32_t factor;  // looked at for the magnified view only
        bool cleared;
    };
    // clang-format off
    const Case cases[] = {
        {"1", normal, 0, true},      {"enter", normal, 0, true}, {"lf", normal, 0, true},
        {"esc", normal, 0, true},    {"space", normal, 0, true}, {"r", fit, 0, true},
        {"R", fit, 0, true},         {"q", leave, 0, true},      {"Q", leave, 0, true},
        {"3", magnified, 3, false},  {"8", magnified, 8, false}, {"2 9 x 0 1", normal, 0, true},
        {"2 9 7", magnified, 7, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        boot(c.keys);
        enter_mode(0x112);
        store_varied(200, 100);
        const ViewResult result = magnify(2, 0, 0);
        EXPECT_EQ(result.next, c.next);
        if (c.next == magnified) {
            EXPECT_EQ(result.factor, c.factor);
        }
        // (120, 140) is the top left corner of the centred 400 x 200 picture. Its first pixel is
        // stored as 1, 12, 23, so a drawn screen cannot be mistaken for a cleared one.
        EXPECT_EQ(screen_pixel(120, 140), c.cleared ? black() : form_of(0, 0));
        EXPECT_EQ(magnify_state.mag_line, nullptr);
        EXPECT_EQ(heap_beside_store(), 0u);
    }
}

// Leaves the view on the screen with a new factor's digit and compares every
// screen pixel with the picture pixel it must show.
TEST_F(MagnifyTest, EveryModeShowsEachPixelAsAFactorSquare) {
    struct Case {
        const char* name;
        uint32_t mode;
        bool grey, swap;
        uint32_t w, h;
        int32_t factor, pan_x, pan_y;
    };
    const Case cases[] = {
        {"8-bit indexes, centred", 0x101, false, false, 200, 100, 2, 0, 0},
        {"16-bit grey", 0x111, true, false, 400, 300, 3, 20, 30},
        {"16-bit colour", 0x111, false, false, 400, 300, 4, 100, 50},
        {"15-bit colour", 0x110, false, false, 150, 130, 5, 10, 20},
        {"24-bit grey", 0x112, true, false, 400, 300, 2, 7, 9},
        {"24-bit colour", 0x112, false, false, 1000, 800, 3, 100, 50},
        {"24-bit swapped", 0x112, false, true, 1000, 800, 7, 900, 700},
        {"32-bit grey", 0x120, true, false, 100, 80, 8, 10, 10},
        {"32-bit colour", 0x120, false, false, 300, 300, 6, 200, 220},
        {"32-bit swapped", 0x120, false, true, 300, 300, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The digit must differ from the current factor, which the view would ignore, leaving it
        // without a key to end on. Factor 8 has no next digit, so it goes to 2.
        const int other = c.factor == 8 ? 2 : c.factor + 1;
        boot(std::string(1, static_cast<char>('0' + other)));
        enter_mode(c.mode);
        // The options are set before store_varied, which chooses the pixel form, and stay
        // unchanged until the comparison because form_of reads the swap option again.
        options.grayscale = c.grey;
        options.swap_red_blue = c.swap;
        store_varied(c.w, c.h);
        const ViewResult result = magnify(c.factor, c.pan_x, c.pan_y);
        ASSERT_EQ(result.next, NextView::magnified);
        ASSERT_EQ(result.factor, other);
        // The pan is taken from the state because the requested one may have been limited: 300
        // columns at 6 allow (1800 - 640) / 6 = 193, not the 200 asked for.
        const MagnifyState& m = magnify_state;
        const uint32_t f = static_cast<uint32_t>(c.factor);
        for (uint32_t y = 0; y < display_mode.height; y += 3)
            for (uint32_t x = 0; x < display_mode.width; ++x) {
                // At factor 7 the shown area is 637 x 476, so the last 3 columns and 4 rows must
                // be black even though the picture is larger than the screen.
                const bool inside = x >= static_cast<uint32_t>(m.shown_left) &&
                                    x < static_cast<uint32_t>(m.shown_left + m.shown_width) &&
                                    y >= static_cast<uint32_t>(m.shown_top) &&
                                    y < static_cast<uint32_t>(m.shown_top + m.shown_height);
                // form_of may be called only for inside pixels: outside, the unsigned subtraction
                // could wrap and index beyond the picture. With the picture centred at (120, 140)
                // and factor 2, screen pixel (125, 144) must show picture pixel (2, 2).
                const std::vector<uint8_t> want = inside
                                                      ? form_of(static_cast<uint32_t>(m.pan_x) + (x - m.shown_left) / f,
                                                                static_cast<uint32_t>(m.pan_y) + (y - m.shown_top) / f)
                                                      : black();
                ASSERT_EQ(screen_pixel(x, y), want) << x << "," << y;
            }
    }
}

// The key that stops the drawing is not lost: the same 3 is then taken as the view's key and gives
// the new factor.
TEST_F(MagnifyTest, AKeyWaitingStopsTheDrawingBeforeAnyRow) {
    boot("after:0 3");
    enter_mode(0x112);
    store_varied(200, 100);
    const ViewResult result = magnify(2, 0, 0);
    EXPECT_EQ(result.next, NextView::magnified);
    EXPECT_EQ(result.factor, 3);
    EXPECT_EQ(screen_pixel(120, 140), black());  // cleared on entry, nothing drawn
}

TEST_F(MagnifyTest, WithoutTheLineBufferNothingIsClearedOrDrawn) {
    boot("x", {"ZI-1"});
    enter_mode(0x112);
    store_varied(1000, 800);
    paint_screen(0x33);
    // These stand for the pan of an earlier view. They differ from the 100, 100 passed in, so the
    // checks can tell which pair comes back.
    magnify_state.pan_x = 12;
    magnify_state.pan_y = 34;
    const int held = message_queue.count;
    const ViewResult result = magnify(3, 100, 100);
    EXPECT_EQ(result.next, NextView::normal);
    EXPECT_EQ(result.pan_x, 12);  // handed back from where the view was last left
    EXPECT_EQ(result.pan_y, 34);
    ASSERT_EQ(message_queue.count, held + 1);
    EXPECT_EQ(view_test::last_message(), "Insufficient memory (case ZI-1)\n");
    // The factor and the geometry are already those of the failed call, while the pan is still the
    // old one.
    EXPECT_EQ(magnify_state.factor, 3);
    EXPECT_EQ(magnify_state.shown_width, 639);
    EXPECT_EQ(magnify_state.pan_x, 12);  // the previous call's pan
    EXPECT_EQ(magnify_state.pan_y, 34);
    EXPECT_EQ(screen_pixel(0, 0), (std::vector<uint8_t>{0x33, 0x33, 0x33}));
    EXPECT_EQ(pc::key_read(), 'x');  // no key was read
}

// With the hardware clear the mode set puts the default palette back, so the
// palette is seen in the DAC only if it is loaded again after the clear.
TEST_F(MagnifyTest, EightBitModesGetThePaletteBackAfterEveryClear) {
    struct Case {
        const char* keys;
        bool grey;
    };
    // All these keys leave the view with a clear. A change of factor is absent because it does not
    // clear on the way out.
    const Case cases[] = {{"1", false}, {"r", false}, {"q", false}, {"1", true}, {"q", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << (c.grey ? " grey" : " colour"));
        boot(c.keys);
        enter_mode(0x101);
        // Zero selects the hardware clear, the one that disturbs the palette.
        options.software_clear = 0;
        options.grayscale = c.grey;
        palette = Palette{};
        // Masked to 0..63, the six-bit range of a DAC component.
        for (int i = 0; i < 768; ++i) palette.entries[i] = static_cast<uint8_t>((i * 7 + 3) & 63);
        store_varied(100, 100);
        magnify(2, 0, 0);
        std::vector<uint8_t> expected(palette.entries, palette.entries + 768);
        // In grey the loaded colours give way to a ramp: index i gets i >> 2 in all three
        // components, so index 200 gives 50 and 255 gives 63.
        if (c.grey)
            for (int i = 0; i < 256; ++i) expected[3 * i] = expected[3 * i + 1] = expected[3 * i + 2] = i >> 2;
        EXPECT_EQ(std::vector<uint8_t>(pc::dac(), pc::dac() + 768), expected);
    }
}

}  // namespace
