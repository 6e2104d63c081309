// The quarter turn clockwise of the picture store.
#include <gtest/gtest.h>

#include "picture/rotation.h"
#include "support/screen_fixture.h"

namespace {

using view_test::ScreenTest;

class RotationTest : public ScreenTest {
protected:
    // The turned store by the plain rule: pixel (x, y) of W x H goes to
    // (H - 1 - y, x) of an H-wide picture.
    static std::vector<uint8_t> turned_by_rule(const std::vector<uint8_t>& source, uint32_t width, uint32_t height,
                                               uint32_t s) {
        std::vector<uint8_t> turned(static_cast<size_t>(width) * height * s);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t b = 0; b < s; ++b)
                    turned[(static_cast<size_t>(x) * height + (height - 1 - y)) * s + b] =
                        source[(static_cast<size_t>(y) * width + x) * s + b];
        return turned;
    }

    static std::vector<uint8_t> stored_prefix(size_t bytes) {
        return std::vector<uint8_t>(image_store.pixels, image_store.pixels + bytes);
    }
};

TEST_F(RotationTest, SmallPicturesTurnAsWorkedOutByHand) {
    struct Case {
        const char* name;
        uint32_t width, height;
        std::vector<uint8_t> before, after;
    };
    const Case cases[] = {
        {"3 x 2", 3, 2, {1, 2, 3, 4, 5, 6}, {4, 1, 5, 2, 6, 3}},
        {"one row becomes one column", 4, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"one column becomes one row read upwards", 1, 3, {1, 2, 3}, {3, 2, 1}},
        {"1 x 1", 1, 1, {42}, {42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot("");
        describe_screen(640, 480, 8);
        store_picture(c.width, c.height, c.before);
        rotate_quarter_turn();
        EXPECT_EQ(stored_prefix(c.after.size()), c.after);
        EXPECT_EQ(view_state.picture_width, c.height);
        EXPECT_EQ(view_state.picture_height, c.width);
    }
}

TEST_F(RotationTest, ColourPixelsMoveAsThreeBytesInTheirOrder) {
    describe_screen(640, 480, 24);
    // 2 x 1: pixels (1,2,3) and (4,5,6) become a column, top to bottom.
    store_picture(2, 1, {1, 2, 3, 4, 5, 6});
    rotate_quarter_turn();
    EXPECT_EQ(stored_prefix(6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // 1 x 2: the bottom pixel comes first in the turned row.
    store_picture(1, 2, {1, 2, 3, 4, 5, 6});
    rotate_quarter_turn();
    EXPECT_EQ(stored_prefix(6), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
}

TEST_F(RotationTest, LargerPicturesFollowThePlainRuleAndFourTurnsGiveTheStoreBack) {
    struct Case {
        const char* name;
        uint32_t bits;
        bool grey;
        uint32_t width, height, s;
    };
    // Sizes that are not multiples of any tile size, wider and taller.
    const Case cases[] = {
        {"colour in 24 bit", 24, false, 131, 70, 3},
        {"grey in 24 bit moves single bytes", 24, true, 70, 131, 1},
        {"palette indexes", 8, false, 200, 3, 1},
        {"colour in 16 bit", 16, false, 65, 129, 3},
        {"palette indexes in whole tiles", 8, false, 32, 48, 1},
        {"one long row of indexes", 8, false, 40, 1, 1},
        {"one long column of colour", 24, false, 1, 40, 3},
        // Several squares of the walk, and the store's last row read where
        // a whole block's reads would pass the store's end.
        {"colour across squares", 24, false, 1029, 517, 3},
        {"palette indexes across squares", 8, false, 1037, 1030, 1},
        {"colour one block high", 24, false, 9, 6, 3},
        {"colour too low for a block", 24, false, 9, 5, 3},
        {"palette indexes one tile and a pixel", 8, false, 17, 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot("");
        describe_screen(640, 480, c.bits);
        options.grayscale = c.grey;
        std::vector<uint8_t> original(static_cast<size_t>(c.width) * c.height * c.s);
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 13 + i / 256);
        store_picture(c.width, c.height, original);
        rotate_quarter_turn();
        EXPECT_EQ(stored_prefix(original.size()), turned_by_rule(original, c.width, c.height, c.s));
        // The turned block is the store now, one block of s bytes a pixel.
        EXPECT_EQ(image_store.pixels_size, original.size());
        EXPECT_EQ(pc::heap_in_use(), original.size());
        rotate_quarter_turn();
        rotate_quarter_turn();
        rotate_quarter_turn();
        EXPECT_EQ(stored_prefix(original.size()), original);
        EXPECT_EQ(view_state.picture_width, c.width);
        EXPECT_EQ(view_state.picture_height, c.height);
        EXPECT_EQ(pc::heap_in_use(), original.size());  // the old block went back each time
    }
}

TEST_F(RotationTest, TurnedPictureIsPlacedAgain) {
    describe_screen(640, 480, 24);
    store_picture(640, 200, std::vector<uint8_t>(640 * 200 * 3, 7));
    rotate_quarter_turn();
    EXPECT_EQ(view_state.picture_width, 200u);
    EXPECT_EQ(view_state.picture_height, 640u);
    EXPECT_EQ(view_state.visible_width, 200u);
    EXPECT_EQ(view_state.screen_x, 220u);
    EXPECT_EQ(view_state.visible_height, 480);
    EXPECT_EQ(view_state.screen_y, 0u);
}

TEST_F(RotationTest, WithoutItsBufferTheTurnChangesNothing) {
    boot("", {"rotate"});
    describe_screen(640, 480, 24);
    const std::vector<uint8_t> original = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    store_picture(3, 2, original);
    const ViewState before = view_state;
    const int held = message_queue.count;
    rotate_quarter_turn();
    EXPECT_EQ(stored_prefix(original.size()), original);
    EXPECT_EQ(view_state.picture_width, before.picture_width);
    EXPECT_EQ(view_state.picture_height, before.picture_height);
    EXPECT_EQ(view_state.screen_x, before.screen_x);
    EXPECT_EQ(view_state.screen_y, before.screen_y);
    EXPECT_EQ(message_queue.count, held);  // no message for a failed turn
}

}  // namespace
