// Fit to screen: the ratio searches, the geometry, the four passes against
// hand-worked rows and against a plain area-overlap computation, and the
// shrink and enlarge views on a real screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/png_image.h"
#include "support/run_program.h"
#include "support/scale_fixture.h"

namespace {

using view_test::ScaleTest;

// The plain rule both passes follow: source pixel i spans [i*fit, (i+1)*fit),
// output pixel k spans [k*src, (k+1)*src); output k is the overlap-weighted
// sum of the source values, divided by src and truncated.
std::vector<uint8_t> area_resample(const std::vector<uint8_t>& in, int src, int fit) {
    std::vector<uint8_t> out(static_cast<size_t>(fit));
    for (int k = 0; k < fit; ++k) {
        const int64_t lo = int64_t{k} * src, hi = int64_t{k + 1} * src;
        int64_t sum = 0;
        // from the first source pixel that can reach output pixel k to the last
        for (int i = static_cast<int>(lo / fit); i < src && int64_t{i} * fit < hi; ++i) {
            const int64_t a = std::max(lo, int64_t{i} * fit), b = std::min(hi, int64_t{i + 1} * fit);
            if (b > a) sum += in[static_cast<size_t>(i)] * (b - a);
        }
        out[static_cast<size_t>(k)] = static_cast<uint8_t>(sum / src);
    }
    return out;
}

// Points the FitState's buffers at test memory for the pass tests, and lets
// go of them before the fixture would hand them to the heap.
struct PassBuffers {
    std::vector<uint8_t> source, scaled, out;
    std::vector<uint32_t> sums;
    explicit PassBuffers(int pixels)
        : source(3 * static_cast<size_t>(pixels)), scaled(source.size()), out(source.size()), sums(source.size()) {
        fit_state.source_row = source.data();
        fit_state.scaled_row = scaled.data();
        fit_state.out_row = out.data();
        fit_state.column_sums = sums.data();
        fit_state.row_phase = 0;
    }
    ~PassBuffers() {
        fit_state.source_row = fit_state.scaled_row = fit_state.out_row = nullptr;
        fit_state.column_sums = nullptr;
    }
};

// One component row -> all three components of the source row (component k gets value + k).
void fill_source(PassBuffers& b, const std::vector<uint8_t>& row) {
    for (size_t i = 0; i < row.size(); ++i)
        for (int k = 0; k < 3; ++k) b.source[3 * i + k] = static_cast<uint8_t>(row[i] + k);
}

std::vector<uint8_t> component(const std::vector<uint8_t>& pixels, int count, int k) {
    std::vector<uint8_t> values;
    for (int i = 0; i < count; ++i) values.push_back(pixels[3 * static_cast<size_t>(i) + k]);
    return values;
}

// Runs the horizontal pass for src -> fit pixels; returns component 0 and
// checks components 1 and 2 (source + 1, + 2) against the rule as well.
std::vector<uint8_t> horizontal(const std::vector<uint8_t>& row, int fit, void (*pass)()) {
    const int src = static_cast<int>(row.size());
    PassBuffers b(std::max(src, fit));
    fit_state.src_width = src;
    fit_state.fit_width = fit;
    fill_source(b, row);
    pass();
    for (int k = 1; k < 3; ++k) {
        std::vector<uint8_t> shifted(row);
        for (auto& v : shifted) v = static_cast<uint8_t>(v + k);
        EXPECT_EQ(component(b.scaled, fit, k), area_resample(shifted, src, fit)) << "component " << k;
    }
    return component(b.scaled, fit, 0);
}

// Runs the vertical shrink over a column of src values (one pixel wide).
std::vector<uint8_t> shrink_column(const std::vector<uint8_t>& column, int fit) {
    PassBuffers b(1);
    fit_state.fit_width = 1;
    fit_state.src_height = static_cast<int>(column.size());
    fit_state.fit_height = fit;
    std::vector<uint8_t> rows;
    for (uint8_t v : column) {
        std::fill(b.scaled.begin(), b.scaled.end(), v);
        if (shrink_vertical()) rows.push_back(b.out[0]);
    }
    return rows;
}

// Runs the vertical enlarge as the view drives it: a new source row whenever
// the step asks for one and rows remain.
std::vector<uint8_t> enlarge_column(const std::vector<uint8_t>& column, int fit) {
    PassBuffers b(1);
    fit_state.fit_width = 1;
    fit_state.src_height = static_cast<int>(column.size());
    fit_state.fit_height = fit;
    size_t loaded = 0;
    std::fill(b.scaled.begin(), b.scaled.end(), column[loaded++]);
    std::vector<uint8_t> rows;
    for (int r = 0; r < fit; ++r) {
        if (enlarge_vertical() && loaded < column.size()) std::fill(b.scaled.begin(), b.scaled.end(), column[loaded++]);
        rows.push_back(b.out[0]);
    }
    return rows;
}

// The shrink's horizontal pass as the view runs it: through its plan, on
// the row where it lies.
void shrink_pass() {
    ASSERT_EQ(open_shrink_plan(), 0);
    shrink_horizontal(fit_state.source_row);
    close_shrink_plan();
}

class FitTest : public ScaleTest {};

TEST_F(FitTest, RatioSearches) {
    struct Case {
        const char* name;
        bool enlarge;
        uint32_t w, h;
        int32_t ratio;
    };
    const Case cases[] = {
        {"1000 x 300 shrinks", false, 1000, 300, 656},
        {"960 x 720 shrinks above two thirds", false, 960, 720, 683},
        {"2048 x 1536 shrinks", false, 2048, 1536, 320},
        {"the screen's size needs no shrink", false, 640, 480, 1024},
        {"too wide for any ratio", false, 1024 * 641, 2, 0},
        {"320 x 240 enlarges a little over twice", true, 320, 240, 2 * 1024 + 3},
        {"300 x 479", true, 300, 479, 1028},
        {"1 x 1", true, 1, 1, 480 * 1024 + 1023},
        {"100 x 50", true, 100, 50, 6563},
        {"one short each way grows to 1027", true, 639, 479, 1027},  // 639 x 1028 / 1024 = 641.5
        {"wider than the screen cannot grow", true, 641, 10, 1024},
    };
    describe_screen(640, 480, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.enlarge ? enlarge_ratio(c.w, c.h) : shrink_ratio(c.w, c.h), c.ratio);
    }
}

TEST_F(FitTest, GeometryCentresTheScaledPicture) {
    struct Case {
        int32_t w, h, ratio;
        int32_t fit_w, fit_h, left, top;
    };
    // clang-format off
    const Case cases[] = {
        {1000, 300, 656, 640, 192, 0, 144},
        {960, 720, 683, 640, 480, 0, 0},
        {320, 240, 2051, 640, 480, 0, 0},
        {100, 50, 6563, 640, 320, 0, 80},
        {300, 479, 1028, 301, 480, 169, 0},
        {1, 1, 480 * 1024 + 1023, 480, 480, 80, 0},
    };
    // clang-format on
    describe_screen(640, 480, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        fit_state.src_width = c.w;
        fit_state.src_height = c.h;
        set_fit_geometry(c.ratio);
        EXPECT_EQ(fit_state.ratio, c.ratio);
        EXPECT_EQ(fit_state.fit_width, c.fit_w);
        EXPECT_EQ(fit_state.fit_height, c.fit_h);
        EXPECT_EQ(fit_state.fit_left, c.left);
        EXPECT_EQ(fit_state.fit_top, c.top);
    }
}

TEST_F(FitTest, PassesOnHandWorkedRows) {
    using Row = std::vector<uint8_t>;
    EXPECT_EQ(horizontal({10, 20, 30, 40, 50}, 2, shrink_pass), (Row{18, 42}));
    EXPECT_EQ(shrink_column({10, 20, 30, 40, 50}, 2), (Row{18, 42}));
    EXPECT_EQ(horizontal({0, 90}, 3, enlarge_horizontal), (Row{0, 45, 90}));
    EXPECT_EQ(horizontal({10, 20, 30, 40}, 6, enlarge_horizontal), (Row{10, 15, 20, 30, 35, 40}));
    EXPECT_EQ(enlarge_column({0, 90}, 3), (Row{0, 45, 90}));
    EXPECT_EQ(enlarge_column({10, 20, 30, 40}, 6), (Row{10, 15, 20, 30, 35, 40}));
    // An unchanged dimension copies.
    const Row odd = {3, 250, 17, 0, 255, 99, 128};
    EXPECT_EQ(horizontal(odd, 7, enlarge_horizontal), odd);
    EXPECT_EQ(enlarge_column(odd, 7), odd);
}

TEST_F(FitTest, PassesFollowTheAreaRuleAndKeepUniformRowsUniform) {
    struct Sizes {
        int src, fit;
    };
    // Windows of one to five pixels, and wider ones: those of 1920, 1280 and 640
    // columns across 6000, and one too wide for the unrolled passes.
    const Sizes shrinks[] = {{5, 2}, {7, 3},       {1000, 640},  {960, 640},  {2048, 640}, {641, 640},   {10, 1},
                             {9, 9}, {6000, 1617}, {6000, 1277}, {6000, 638}, {3001, 331}, {11001, 633}, {40000, 1001}};
    const Sizes enlarges[] = {{2, 3}, {4, 6}, {320, 640}, {300, 301}, {1, 480}, {7, 640}, {479, 480}};
    uint32_t seed = 12345;
    auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    for (bool enlarge : {false, true}) {
        for (const Sizes& s : enlarge ? std::vector<Sizes>(std::begin(enlarges), std::end(enlarges))
                                      : std::vector<Sizes>(std::begin(shrinks), std::end(shrinks))) {
            SCOPED_TRACE(testing::Message() << (enlarge ? "enlarge " : "shrink ") << s.src << " -> " << s.fit);
            std::vector<uint8_t> row(static_cast<size_t>(s.src));
            for (auto& v : row) v = next();
            for (auto& v : row) v = std::min<uint8_t>(v, 253);  // room for the + 1, + 2 of the other components
            const std::vector<uint8_t> expected = area_resample(row, s.src, s.fit);
            EXPECT_EQ(horizontal(row, s.fit, enlarge ? enlarge_horizontal : shrink_pass), expected);
            EXPECT_EQ(enlarge ? enlarge_column(row, s.fit) : shrink_column(row, s.fit), expected);
            const std::vector<uint8_t> white(static_cast<size_t>(s.src), 253);
            const std::vector<uint8_t> uniform(static_cast<size_t>(s.fit), 253);
            EXPECT_EQ(horizontal(white, s.fit, enlarge ? enlarge_horizontal : shrink_pass), uniform);
            EXPECT_EQ(enlarge ? enlarge_column(white, s.fit) : shrink_column(white, s.fit), uniform);
        }
    }
    // 255 stays 255 down a column as well.
    EXPECT_EQ(shrink_column(std::vector<uint8_t>(1000, 255), 640), std::vector<uint8_t>(640, 255));
    EXPECT_EQ(enlarge_column(std::vector<uint8_t>(300, 255), 301), std::vector<uint8_t>(301, 255));
}

// The views on a real screen.
class FitViewTest : public ScaleTest {
protected:
    // A picture with its content spread so that averaging shows.
    void store_varied(uint32_t width, uint32_t height) {
        std::vector<uint8_t> stored(static_cast<size_t>(width) * height * 3);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t k = 0; k < 3; ++k)
                    stored[(static_cast<size_t>(y) * width + x) * 3 + k] =
                        static_cast<uint8_t>((x * (k + 1) * 3 + y * 5 + (x * y) % 17) & 0xFF);
        store_picture(width, height, stored);
    }

    // The shrunk picture by the area rule, across and then down (bytes between).
    std::vector<uint8_t> expected_fit(uint32_t width, uint32_t height, int fit_w, int fit_h) const {
        std::vector<uint8_t> across(static_cast<size_t>(fit_w) * height * 3);
        for (uint32_t y = 0; y < height; ++y)
            for (int k = 0; k < 3; ++k) {
                std::vector<uint8_t> row(width);
                for (uint32_t x = 0; x < width; ++x) row[x] = picture_[(static_cast<size_t>(y) * width + x) * 3 + k];
                const std::vector<uint8_t> scaled = area_resample(row, static_cast<int>(width), fit_w);
                for (int x = 0; x < fit_w; ++x) across[(static_cast<size_t>(y) * fit_w + x) * 3 + k] = scaled[x];
            }
        std::vector<uint8_t> result(static_cast<size_t>(fit_w) * fit_h * 3);
        for (int x = 0; x < fit_w; ++x)
            for (int k = 0; k < 3; ++k) {
                std::vector<uint8_t> column(height);
                for (uint32_t y = 0; y < height; ++y) column[y] = across[(static_cast<size_t>(y) * fit_w + x) * 3 + k];
                const std::vector<uint8_t> scaled = area_resample(column, static_cast<int>(height), fit_h);
                for (int y = 0; y < fit_h; ++y) result[(static_cast<size_t>(y) * fit_w + x) * 3 + k] = scaled[y];
            }
        return result;
    }

    // Fills the whole screen with one byte value, to see what a view leaves.
    static void paint_screen(uint8_t value) {
        std::vector<uint8_t> row(display_mode.width * display_mode.bytes_per_pixel, value);
        for (uint32_t y = 0; y < display_mode.height; ++y) write_run(0, y, display_mode.width, row.data());
    }
};

TEST_F(FitViewTest, ShrinkDrawsTheAveragedPictureCentredAndReturnsTheKey) {
    boot("x");
    enter_mode(0x112);
    store_varied(1000, 300);
    paint_screen(0x77);
    EXPECT_EQ(fit_shrink(1, image_store.pixels).key, 'x');
    const std::vector<uint8_t> expected = expected_fit(1000, 300, 640, 192);
    for (uint32_t y = 0; y < 192; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            const uint8_t* px = &expected[(static_cast<size_t>(y) * 640 + x) * 3];
            ASSERT_EQ(screen_pixel(x, 144 + y), std::vector<uint8_t>(px, px + 3)) << x << "," << y;
        }
    EXPECT_EQ(screen_pixel(0, 143), (std::vector<uint8_t>{0, 0, 0}));  // cleared first
    EXPECT_EQ(screen_pixel(0, 336), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(heap_beside_store(), 0u);  // the five buffers went back
}

// Every width of window the row passes are built for, an odd fitted width
// (a last pixel by the plain rule), a shrink too slight for the passes' own
// column sums and a picture too wide for their division in single precision,
// each against the area rule over the whole picture.
TEST_F(FitViewTest, ShrinkFollowsTheAreaRuleAtEveryWindowWidth) {
    struct Case {
        const char* name;
        uint32_t w, h;
        int fit_w, fit_h;
    };
    // clang-format off
    const Case cases[] = {
        {"windows of 5 pixels", 2048, 200, 640, 62},
        {"windows of 11 pixels", 6000, 100, 638, 10},
        {"windows of 19 pixels", 11001, 60, 633, 3},
        {"odd fitted width", 3003, 200, 639, 42},
        {"a slight shrink", 700, 500, 640, 457},
        {"too wide to divide in single precision", 29000, 100, 623, 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot("x");
        enter_mode(0x112);
        store_varied(c.w, c.h);
        EXPECT_EQ(fit_shrink(1, image_store.pixels).key, 'x');
        ASSERT_EQ(fit_state.fit_width, c.fit_w);
        ASSERT_EQ(fit_state.fit_height, c.fit_h);
        const std::vector<uint8_t> expected = expected_fit(c.w, c.h, c.fit_w, c.fit_h);
        for (int y = 0; y < c.fit_h; ++y)
            for (int x = 0; x < c.fit_w; ++x) {
                const uint8_t* px = &expected[(static_cast<size_t>(y) * c.fit_w + x) * 3];
                ASSERT_EQ(screen_pixel(fit_state.fit_left + x, fit_state.fit_top + y), std::vector<uint8_t>(px, px + 3))
                    << x << "," << y;
            }
        EXPECT_EQ(heap_beside_store(), 0u);
    }
}

TEST_F(FitViewTest, ShrinkWithoutClearingLeavesTheRestOfTheScreen) {
    boot("x");
    enter_mode(0x112);
    store_varied(1000, 300);
    paint_screen(0x77);
    EXPECT_EQ(fit_shrink(0, image_store.pixels).key, 'x');
    EXPECT_EQ(screen_pixel(0, 143), (std::vector<uint8_t>{0x77, 0x77, 0x77}));
}

TEST_F(FitViewTest, ShrinkWritesEveryModesPixelForm) {
    struct Case {
        const char* name;
        uint32_t mode;
        bool grey, swap;
        std::vector<uint8_t> expected;  // the form of blue 10, green 20, red 30 (or grey 200)
    };
    const Case cases[] = {
        {"8-bit grey", 0x101, true, false, {200}},
        {"16-bit colour", 0x111, false, false, {0xA1, 0x18}},  // 3<<11 | 5<<5 | 1
        {"15-bit colour", 0x110, false, true, {0x41, 0x0C}},   // 3<<10 | 2<<5 | 1
        {"16-bit grey", 0x111, true, false, {0x59, 0xCE}},
        {"24-bit", 0x112, false, false, {10, 20, 30}},
        {"24-bit swapped", 0x112, false, true, {30, 20, 10}},
        {"32-bit", 0x120, false, false, {10, 20, 30, 0}},
        {"32-bit swapped", 0x120, false, true, {30, 20, 10, 0}},
        {"32-bit grey", 0x120, true, true, {200, 200, 200, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot("x");
        enter_mode(c.mode);
        options.grayscale = c.grey;
        options.swap_red_blue = c.swap;
        const uint32_t w = 700, h = 500;  // ratio 937: 640 x 457 at row 11
        std::vector<uint8_t> stored;
        for (uint32_t i = 0; i < w * h; ++i) {
            if (c.grey) stored.push_back(200);
            else stored.insert(stored.end(), {10, 20, 30});
        }
        store_picture(w, h, stored);
        EXPECT_EQ(fit_shrink(1, image_store.pixels).key, 'x');
        EXPECT_EQ(fit_state.ratio, 937);
        EXPECT_EQ(fit_state.fit_top, 11);
        for (uint32_t y : {11u, 200u, 467u})
            for (uint32_t x : {0u, 333u, 639u}) EXPECT_EQ(screen_pixel(x, y), c.expected) << x << "," << y;
        EXPECT_EQ(screen_pixel(0, 10), std::vector<uint8_t>(c.expected.size(), 0));
        EXPECT_EQ(screen_pixel(0, 468), std::vector<uint8_t>(c.expected.size(), 0));
    }
}

TEST_F(FitViewTest, KeysAndFailuresOfTheShrink) {
    struct Case {
        const char* name;
        const char* keys;
        std::vector<std::string> fail;
        uint32_t w, h;
        int result;
        int32_t rows_written;  // -1: not looked at
        int next_key;          // what the keyboard gives afterwards
        const char* message;   // held back, or nullptr
    };
    const Case cases[] = {
        {"an arrow gives 0 and its scan code goes", "right x", {}, 1000, 300, 0, 192, 'x', nullptr},
        {"a key waiting at once stops before any row", "after:0 y x", {}, 1000, 300, 'y', 0, 'x', nullptr},
        {"no buffers", "x", {"Z-1"}, 1000, 300, 32, -1, 'x', "Insufficient memory (case Z-1)\n"},
        {"height truncates to nothing", "y x", {}, 6553, 10, 'y', 0, 'x', nullptr},
        {"nothing to shrink", "x", {}, 640, 480, 32, -1, 'x', nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(c.keys, c.fail);
        enter_mode(0x112);
        store_varied(c.w, c.h);
        paint_screen(0x55);
        const int held = message_queue.count;
        EXPECT_EQ(fit_shrink(1, image_store.pixels).key, c.result);
        if (c.rows_written >= 0) {
            EXPECT_EQ(fit_state.rows_written, c.rows_written);
        }
        if (c.message != nullptr) {
            ASSERT_EQ(message_queue.count, held + 1);
            EXPECT_EQ(view_test::last_message(), c.message);
        } else {
            EXPECT_EQ(message_queue.count, held);
        }
        if (c.result == 32) {
            EXPECT_EQ(screen_pixel(0, 0), (std::vector<uint8_t>{0x55, 0x55, 0x55}));  // not cleared
        }
        EXPECT_EQ(fit_state.source_row, nullptr);
        EXPECT_EQ(fit_state.screen_row, nullptr);
        // Only a held message may remain on the heap, never one of the buffers.
        if (c.message) {
            EXPECT_LT(heap_beside_store(), 3 * c.w);
        } else {
            EXPECT_EQ(heap_beside_store(), 0u);
        }
        EXPECT_EQ(pc::key_read(), c.next_key);
    }
}

TEST_F(FitViewTest, EnlargeShowsTheEnlargedPictureThenLeavesABlankScreen) {
    struct Case {
        const char* name;
        uint32_t w, h;
        uint32_t left, top, fit_w, fit_h;
    };
    const Case cases[] = {
        {"1 x 1 becomes a square", 1, 1, 80, 0, 480, 480},
        {"100 x 50", 100, 50, 0, 80, 640, 320},
        {"300 x 479", 300, 479, 169, 0, 301, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempDir snapshots;
        pc::Config config;
        config.key_script = "x";
        config.snapshot_dir = snapshots.path().string();
        pc::boot(config);
        reset_records();
        enter_mode(0x112);
        store_varied(c.w, c.h);
        EXPECT_EQ(fit_enlarge(1, image_store.pixels).key, 'x');
        // The screen as it was when the key was read.
        const support::RgbImage shown = support::read_png((snapshots.path() / "0001.png").string());
        ASSERT_EQ(shown.width, 640u);
        ASSERT_EQ(shown.height, 480u);
        // Expected by the area rule across, then down, as for the shrink.
        const std::vector<uint8_t> expected =
            expected_fit(c.w, c.h, static_cast<int>(c.fit_w), static_cast<int>(c.fit_h));
        for (uint32_t y = 0; y < 480; y += 7)
            for (uint32_t x = 0; x < 640; x += 5) {
                const uint8_t* rgb = &shown.rgb[(static_cast<size_t>(y) * 640 + x) * 3];
                std::vector<uint8_t> want = {0, 0, 0};
                if (x >= c.left && x < c.left + c.fit_w && y >= c.top && y < c.top + c.fit_h) {
                    const uint8_t* bgr = &expected[(static_cast<size_t>(y - c.top) * c.fit_w + (x - c.left)) * 3];
                    want = {bgr[2], bgr[1], bgr[0]};
                }
                ASSERT_EQ(std::vector<uint8_t>(rgb, rgb + 3), want) << x << "," << y;
            }
        // After the key the screen is blank.
        for (uint32_t y = 0; y < 480; y += 40) EXPECT_EQ(screen_pixel(320, y), (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(heap_beside_store(), 0u);
        release_store();
    }
}

TEST_F(FitViewTest, KeysAndFailuresOfTheEnlarge) {
    struct Case {
        const char* name;
        const char* keys;
        std::vector<std::string> fail;
        uint32_t w, h;
        int result;
        bool blank_after;
        const char* message;
    };
    const Case cases[] = {
        {"interrupted at once, still blank after", "after:0 y x", {}, 100, 50, 'y', true, nullptr},
        {"an extended key gives 0", "ext:59 x", {}, 100, 50, 0, true, nullptr},
        {"no buffers", "x", {"Z-2"}, 100, 50, 32, false, "Insufficient memory (case Z-2)\n"},
        {"cannot grow", "x", {}, 641, 10, 32, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(c.keys, c.fail);
        enter_mode(0x112);
        store_varied(c.w, c.h);
        paint_screen(0x55);
        const int held = message_queue.count;
        EXPECT_EQ(fit_enlarge(0, image_store.pixels).key, c.result);
        const uint8_t left = c.blank_after ? 0 : 0x55;
        EXPECT_EQ(screen_pixel(3, 3), (std::vector<uint8_t>{left, left, left}));
        EXPECT_EQ(message_queue.count, held + (c.message ? 1 : 0));
        if (c.message) {
            EXPECT_EQ(view_test::last_message(), c.message);
        }
        EXPECT_EQ(fit_state.out_row, nullptr);
        EXPECT_EQ(pc::key_read(), 'x');
    }
}

// The key that leaves a fit view says where the viewing goes: a digit 2..8
// to the magnified view at its factor, Q to the end, any other key back.
TEST_F(FitViewTest, TheLeavingKeySaysWhereTheViewingGoes) {
    struct Case {
        const char* keys;
        int key;
        NextView next;
        int32_t factor;  // looked at for the magnified view only
    };
    const Case cases[] = {
        {"2", '2', NextView::magnified, 2}, {"5", '5', NextView::magnified, 5}, {"8", '8', NextView::magnified, 8},
        {"q", 'q', NextView::leave, 0},     {"Q", 'Q', NextView::leave, 0},     {"1", '1', NextView::normal, 0},
        {"9", '9', NextView::normal, 0},    {"r", 'r', NextView::normal, 0},    {"space", ' ', NextView::normal, 0},
        {"right", 0, NextView::normal, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        boot(c.keys);
        enter_mode(0x112);
        store_varied(100, 50);
        const ViewResult result = fit_enlarge(0, image_store.pixels);
        EXPECT_EQ(result.key, c.key);
        EXPECT_EQ(result.next, c.next);
        if (c.next == NextView::magnified) {
            EXPECT_EQ(result.factor, c.factor);
        }
        EXPECT_FALSE(pc::key_waiting());  // an arrow's scan code went with it
    }
}

}  // namespace
