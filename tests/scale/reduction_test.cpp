// Reduction while decoding: the keep mask, the ratio choice, the compaction
// and the reducing row writer on a real screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

#include "support/scale_fixture.h"

namespace {

using view_test::ScaleTest;

// Tests the shrinking of a picture larger than the screen, from the mask of kept and dropped
// entries up to pixels in video memory. The first tests look at the mask alone, the next at the
// ratio chosen for a screen and the view installed for it, then at the compaction of a row, and
// the last draw whole pictures. The tests and the code they call share globals such as keep_mask,
// reduction_ratio, compact_row and view_state. So a test describes the screen or enters a mode
// before it has a ratio chosen, and sets the mask and the picture width before it compacts a row.
class ReductionTest : public ScaleTest {};

// The 0xCC fill is neither 0 nor 1, so an entry that build_keep_mask leaves unwritten shows up in
// the tests instead of passing for a dropped one.
std::vector<uint8_t> mask_for(int n) {
    std::vector<uint8_t> mask(KEEP_MASK_LENGTH, 0xCC);
    build_keep_mask(mask.data(), KEEP_MASK_LENGTH, n);
    return mask;
}

// Gives fewer than how_many positions when the mask runs out of matches, so a comparison with an
// expected list also fails on the length.
std::vector<int> entries_equal_to(const std::vector<uint8_t>& mask, uint8_t value, size_t how_many) {
    std::vector<int> found;
    for (int i = 0; i < KEEP_MASK_LENGTH && found.size() < how_many; ++i)
        if (mask[i] == value) found.push_back(i);
    return found;
}

TEST_F(ReductionTest, MaskKeepsExactlyNEntriesAndEachPrefixTheFittedCount) {
    for (int n = 1; n <= 1024; ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> mask = mask_for(n);
        int kept = 0;
        for (uint8_t entry : mask) {
            ASSERT_TRUE(entry == 0 || entry == 1);
            kept += entry;
        }
        ASSERT_EQ(kept, n);
        // Up to 512 the kept entries are spread from entry 0; above it the dropped ones are, so
        // entry 0 is the first to go. At 1024 nothing is dropped and entry 0 stays.
        ASSERT_EQ(mask[0], n <= 512 || n == 1024 ? 1 : 0);
        // Of m columns, at least floor(m n / 1024) are kept and at most one more.
        int prefix = 0;
        // Runs over two lengths of the mask, because a picture wider than 1024 starts the mask
        // again and the bound must hold across that seam as well.
        for (int m = 1; m <= 2 * KEEP_MASK_LENGTH; ++m) {
            prefix += mask[(m - 1) % KEEP_MASK_LENGTH];
            const int fitted = m * n / 1024;
            ASSERT_GE(prefix, fitted) << "m " << m;
            ASSERT_LE(prefix, fitted + 1) << "m " << m;
        }
    }
}

// The listed positions follow floor(k x 1024 / count). For n = 100 the kept entries are at 0,
// 10.24, 20.48, 30.72, 40.96 and 51.2, cut to whole numbers. For n = 656 it is the 1024 - 656 =
// 368 dropped entries that are spread: 0, 2.78, 5.56, 8.35 give 0, 2, 5, 8.
TEST_F(ReductionTest, MaskExamples) {
    struct Case {
        int n;
        uint8_t marked;  // list the kept (1) or the dropped (0) entries
        std::vector<int> first;
    };
    // clang-format off
    const Case cases[] = {
        {512, 1, {0, 2, 4, 6, 8, 10}},
        {100, 1, {0, 10, 20, 30, 40, 51}},
        {410, 1, {0, 2, 4, 7, 9, 12, 14, 17}},
        {1000, 0, {0, 42, 85, 128, 170, 213}},
        {656, 0, {0, 2, 5, 8, 11, 13}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(entries_equal_to(mask_for(c.n), c.marked, c.first.size()), c.first);
    }
    // n = 1000 drops 24 entries, the last of them 981.
    EXPECT_EQ(entries_equal_to(mask_for(1000), 0, 100).back(), 981);
    EXPECT_EQ(entries_equal_to(mask_for(1000), 0, 100).size(), 24u);
}

// A ratio n fits when floor(size x n / 1024) is within the screen both ways. For 1000 columns on
// 640, n = 656 gives 640.6, cut to 640, while 657 gives 641. The answer is therefore one above the
// 655 that 640 x 1024 / 1000 would yield. Ratio 0 stands for no reduction, also where even n = 1
// leaves 641 columns.
TEST_F(ReductionTest, ChooseReductionFindsTheLargestRatioThatFits) {
    struct Case {
        const char* name;
        uint32_t screen_w, screen_h, w, h;
        int ratio;
    };
    const Case cases[] = {
        {"1000 x 300", 640, 480, 1000, 300, 656},
        {"2048 x 1536", 640, 480, 2048, 1536, 320},
        {"two and a half times", 640, 480, 1600, 1200, 410},
        {"already fits", 800, 600, 800, 600, 0},
        {"smaller", 640, 480, 10, 10, 0},
        {"too wide even at 1/1024", 640, 480, 1024 * 641, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot("");
        describe_screen(c.screen_w, c.screen_h, 24);
        ASSERT_EQ(choose_reduction(c.w, c.h), 0);
        EXPECT_EQ(reduction_ratio, c.ratio);
        // The mask is there even when the ratio comes out as 0, so it has to be freed in every
        // case.
        ASSERT_NE(keep_mask, nullptr);
        if (c.ratio != 0) {
            const int kept = std::accumulate(keep_mask, keep_mask + KEEP_MASK_LENGTH, 0);
            EXPECT_EQ(kept, c.ratio);
        }
        free_keep_mask();
        EXPECT_EQ(keep_mask, nullptr);
    }
}

// The reduction places the picture itself: reduced, with its writer and its
// row test, where it is larger than the screen; else at full size, plainly.
TEST_F(ReductionTest, OpeningInstallsTheViewOfTheChosenRatio) {
    struct Case {
        const char* name;
        uint32_t w, h;
        bool reduced;
        uint32_t screen_x, screen_y;
    };
    const Case cases[] = {
        {"larger: reduced by 656/1024 to 640 x 192, centred", 1000, 300, true, 0, 144},
        {"already fits: centred at full size", 320, 200, false, 160, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot("");
        describe_screen(640, 480, 24);
        ASSERT_EQ(open_reduction(c.w, c.h), 0);
        EXPECT_EQ(reduction_ratio != 0, c.reduced);
        EXPECT_EQ(view_state.row_writer, c.reduced ? RowWriter{reduced_row_writer} : RowWriter{write_run});
        EXPECT_EQ(view_state.keeps_row, c.reduced ? RowTest{reduction_keeps_row} : RowTest{every_row});
        EXPECT_EQ(compact_row, c.reduced ? compact_row_3 : nullptr);
        EXPECT_EQ(view_state.screen_x, c.screen_x);
        EXPECT_EQ(view_state.screen_y, c.screen_y);
        // The visible height counts picture rows, not screen rows: it is 300 for the reduced
        // picture too, though only 192 of them reach the screen.
        EXPECT_EQ(view_state.visible_height, static_cast<int32_t>(c.h));
    }
}

TEST_F(ReductionTest, WithoutTheMaskTheRatioStaysAndTheMessageIsHeld) {
    boot("", {"vload-4"});
    describe_screen(640, 480, 24);
    // A value this picture would not get (it would be 320), so that an overwritten ratio can be
    // told from one left alone.
    reduction_ratio = 77;
    const int held = message_queue.count;
    EXPECT_EQ(choose_reduction(2048, 1536), -1);
    EXPECT_EQ(reduction_ratio, 77);
    EXPECT_EQ(keep_mask, nullptr);
    ASSERT_EQ(message_queue.count, held + 1);
    EXPECT_EQ(view_test::last_message(), "Insufficient memory (case vload-4)\n");
}

// Every set-up installs the mask's exit handler, also the second one in a
// process (the fuzzing harnesses keep the handlers of each run apart). A
// handler installed before the set-up runs after the mask's, and sees it gone.
TEST_F(ReductionTest, EverySetUpInstallsTheMasksExitHandler) {
    describe_screen(640, 480, 24);
    ASSERT_EQ(choose_reduction(2048, 1536), 0);
    free_keep_mask();
    // Exit handlers run in reverse order of registration. The check is registered between the two
    // set-ups, so it runs after the second one's handler but before the first one's, which
    // therefore cannot free the mask in its place. It ends the child with 0 when the mask is gone
    // and 3 when it is not; 9 would mean that it never ran.
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(keep_mask == nullptr ? 0 : 3); });
            choose_reduction(2048, 1536);
            std::exit(9);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ReductionTest, CompactRowKeepsTheMaskedColumnsInOrderForEveryPixelSize) {
    const std::vector<uint8_t> mask = mask_for(410);
    // The mask is put in place directly, so the compaction is tested at ratio 410 without a screen
    // and picture that lead to it.
    keep_mask = static_cast<uint8_t*>(pc::heap_alloc(KEEP_MASK_LENGTH, nullptr));
    std::copy(mask.begin(), mask.end(), keep_mask);
    const uint32_t width = 1500;  // past 1024: the mask repeats
    view_state.picture_width = width;
    const struct {
        uint32_t bits;
        int (*compact)(uint8_t*);
    } variants[] = {{8, compact_row_1}, {16, compact_row_2}, {24, compact_row_3}, {32, compact_row_4}};
    for (const auto& v : variants) {
        SCOPED_TRACE(v.bits);
        describe_screen(640, 480, v.bits);
        choose_compact_row();
        EXPECT_EQ(compact_row, v.compact);
        const uint32_t p = display_mode.bytes_per_pixel;
        std::vector<uint8_t> line(width * p);
        // Neighbouring bytes differ by 31 or 32, so a pixel taken from the wrong column or shifted
        // by a byte does not match.
        for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i * 31 + i / 7);
        // Collected before the call, because compact_row moves the kept pixels to the front of the
        // same buffer.
        std::vector<uint8_t> expected;
        for (uint32_t i = 0; i < width; ++i)
            if (mask[i % 1024]) expected.insert(expected.end(), line.begin() + i * p, line.begin() + (i + 1) * p);
        const int kept = compact_row(line.data());
        // compact_row returns a count of pixels, not of bytes.
        ASSERT_EQ(static_cast<size_t>(kept) * p, expected.size());
        EXPECT_EQ(std::vector<uint8_t>(line.begin(), line.begin() + static_cast<long>(expected.size())), expected);
    }
}

// Columns 0, 2 and 4 of the five are kept, so the pixels 1, 3 and 5 move together into the first
// six bytes. What lies behind them is not checked.
TEST_F(ReductionTest, HandExampleOfCompaction) {
    keep_mask = static_cast<uint8_t*>(pc::heap_alloc(KEEP_MASK_LENGTH, nullptr));
    build_keep_mask(keep_mask, KEEP_MASK_LENGTH, 512);  // every even column
    view_state.picture_width = 5;
    uint8_t line[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    EXPECT_EQ(compact_row_2(line), 3);
    EXPECT_EQ((std::vector<uint8_t>(line, line + 6)), (std::vector<uint8_t>{1, 1, 3, 3, 5, 5}));
}

// Feeds a whole picture through the converter and the reducing writer, as the
// display sink does while decoding, and compares the screen with the kept
// rows and columns taken straight from the mask.
class ReducedDrawingTest : public ReductionTest {
protected:
    void draw_reduced(uint32_t width, uint32_t height) {
        std::vector<uint8_t> stored(static_cast<size_t>(width) * height * 3);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* px = &stored[(static_cast<size_t>(y) * width + x) * 3];
                px[0] = static_cast<uint8_t>(x);
                // Each pixel carries its own position: the low bytes of x and y in the outer
                // bytes, their high parts in the two halves of the middle one. For x = 1599, y =
                // 1199 the bytes are 0x3F, 0x46, 0xAF. This is unique up to 4096 each way.
                px[1] = static_cast<uint8_t>(x >> 8 | (y >> 8) << 4);
                px[2] = static_cast<uint8_t>(y);
            }
        store_picture(width, height, stored);
        ASSERT_EQ(open_reduction(width, height), 0);
        ASSERT_NE(reduction_ratio, 0);
        EXPECT_EQ(view_state.row_writer, RowWriter{reduced_row_writer});
        choose_row_converter();
        // Every picture row goes through the converter in order, the dropped ones too; leaving
        // those out is up to the installed view.
        for (uint32_t r = 0; r < height; ++r) {
            image_store.rows_drawn = static_cast<int>(r) + 1;
            view_state.row_converter(static_cast<int32_t>(r), 0, 0);
        }
        stored_ = stored;
    }

    // Columns and rows are looked up in the same mask, which starts again after 1024 entries.
    std::vector<uint32_t> kept_indexes(uint32_t count) const {
        std::vector<uint32_t> kept;
        for (uint32_t i = 0; i < count; ++i)
            if (keep_mask[i % 1024]) kept.push_back(i);
        return kept;
    }

    std::vector<uint8_t> stored_;
};

TEST_F(ReducedDrawingTest, KeptPixelsAreStackedFromTheCentredCorner) {
    boot("");
    enter_mode(0x112);
    draw_reduced(1000, 300);
    EXPECT_EQ(reduction_ratio, 656);
    const std::vector<uint32_t> columns = kept_indexes(1000);
    const std::vector<uint32_t> rows = kept_indexes(300);
    ASSERT_EQ(columns.size(), 640u);
    ASSERT_EQ(rows.size(), 192u);
    EXPECT_EQ(rows[0], 1u);  // n > 512: row 0 dropped, row 1 drawn at the top
    for (uint32_t sy = 0; sy < 192; ++sy)
        for (uint32_t sx = 0; sx < 640; sx += 37) {
            // The expected pixel is found by going back from the screen position through the kept
            // row and column to the stored picture.
            const uint8_t* px = &stored_[(static_cast<size_t>(rows[sy]) * 1000 + columns[sx]) * 3];
            ASSERT_EQ(screen_pixel(sx, 144 + sy), std::vector<uint8_t>(px, px + 3)) << sx << "," << sy;
        }
    // The 192 rows fill screen rows 144 to 335, so 143 and 336 are the nearest ones that must stay
    // black.
    EXPECT_EQ(screen_pixel(5, 143), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(screen_pixel(5, 336), (std::vector<uint8_t>{0, 0, 0}));
}

// 1600 x 410 / 1024 is 640.6 and 1200 x 410 / 1024 is 480.5. The ratio counts as fitting by the
// whole parts, 640 and 480, but the mask may keep one entry more than that, and does so here both
// ways. The drawing has to cut that entry off.
TEST_F(ReducedDrawingTest, TheExtraColumnAndRowStayOffTheScreen) {
    boot("");
    enter_mode(0x112);
    draw_reduced(1600, 1200);
    EXPECT_EQ(reduction_ratio, 410);
    const std::vector<uint32_t> columns = kept_indexes(1600);
    const std::vector<uint32_t> rows = kept_indexes(1200);
    ASSERT_EQ(columns.size(), 641u);  // one more than the screen each way
    ASSERT_EQ(rows.size(), 481u);
    for (uint32_t sy : {0u, 1u, 240u, 479u})
        for (uint32_t sx : {0u, 1u, 320u, 638u, 639u}) {
            const uint8_t* px = &stored_[(static_cast<size_t>(rows[sy]) * 1600 + columns[sx]) * 3];
            EXPECT_EQ(screen_pixel(sx, sy), std::vector<uint8_t>(px, px + 3)) << sx << "," << sy;
        }
    // Video memory past the last screen row stays untouched.
    const uint8_t* after = pc::video_memory() + 480 * display_mode.bytes_per_line;
    EXPECT_TRUE(std::all_of(after, after + 2 * display_mode.bytes_per_line, [](uint8_t b) { return b == 0; }));
}

}  // namespace
