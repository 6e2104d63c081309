// Key 9 end to end: the quarter turn clockwise of small pictures checked
// pixel by pixel by hand, the turned picture placed and panned anew in every
// depth (the palette back after the clear in 8-bit modes), four turns giving
// the first screen back, and a turn that cannot get its buffer.

#include <array>

#include <gtest/gtest.h>

#include "support/depth_views.h"
#include "support/view_model.h"

using namespace support;

namespace {

const VideoMode default_mode{640, 480, 24, false};

Rgb pixel(const RgbImage& image, uint32_t x, uint32_t y)
{
    const size_t i = (size_t{y} * image.width + x) * 3;
    return {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}

TEST(Rotation, SmallPicturesByHand)
{
    struct Case {
        const char* name;
        Picture picture;
        Box before, after;  // where the picture lies on the screen before and after the turn
        // For each pixel of the turned picture, row by row: the (x, y) it came from.
        std::vector<std::array<uint32_t, 2>> from;
    };
    // The rows 1 2 3 / 4 5 6 become (4, 1), (5, 2), (6, 3).
    // clang-format off
    const Case cases[] = {
        {"3 x 2 grey, one byte a pixel",
         Picture{3, 2, 1, {30, 70, 110, 150, 190, 230}},
         {318, 239, 3, 2},
         {319, 238, 2, 3},
         {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
        {"a single row of 7 colour pixels becomes a column", make_bright(7, 1, 4), {316, 239, 7, 1},
         {319, 236, 1, 7}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
        {"1 x 1", make_bright(1, 1, 5), {319, 239, 1, 1}, {319, 239, 1, 1}, {{0, 0}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EncodeOptions options;
        options.quality = 100;
        const std::vector<uint8_t> jpeg = encode_jpeg(c.picture, options);
        const ViewerRun run = view_file(dir, jpeg, {}, "9");
        EXPECT_EQ(run.result.exit_code, 0);
        ASSERT_EQ(run.snapshots.size(), 2u);
        const RgbImage first = read_png(run.snapshots[0]);
        const RgbImage turned = read_png(run.snapshots[1]);
        EXPECT_EQ(content_box(first), c.before);
        EXPECT_EQ(content_box(turned), c.after);
        for (size_t i = 0; i < c.from.size(); ++i) {
            const uint32_t x = static_cast<uint32_t>(i) % c.after.width;
            const uint32_t y = static_cast<uint32_t>(i) / c.after.width;
            EXPECT_EQ(pixel(turned, c.after.left + x, c.after.top + y),
                      pixel(first, c.before.left + c.from[i][0], c.before.top + c.from[i][1]))
                << "turned pixel (" << x << ", " << y << ")";
        }
        ViewModel model(decode_for(jpeg, 24), default_mode);
        model.normal(0, 0).shot().clear().rotate().normal(0, 0).shot();
        EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
    }
}

TEST(Rotation, WidePictureStandsUpCentredAndCropped)
{
    // 640 x 200 becomes 200 x 640: centred at column (640 - 200) / 2 = 220,
    // cropped to the 480 rows from the screen's top.
    TempDir dir;
    const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(640, 200, 7));
    const ViewerRun run = view_file(dir, jpeg, {}, "9 down");
    EXPECT_EQ(run.result.exit_code, 0);
    ASSERT_EQ(run.snapshots.size(), 3u);
    EXPECT_EQ(content_box(read_png(run.snapshots[0])), (Box{0, 140, 640, 200}));
    EXPECT_EQ(content_box(read_png(run.snapshots[1])), (Box{220, 0, 200, 480}));
    ViewModel model(decode_for(jpeg, 24), default_mode);
    model.normal(0, 0).shot().clear().rotate().normal(0, 0).shot().normal(0, 32).shot();
    EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
}

TEST(Rotation, EveryDepthPanningAfresh)
{
    const std::vector<DepthCase> depths = with_wide_depths({
        {"8 bpp colour, palette indexes", 0x101, {"-c"}},
        {"8 bpp -g", 0x101, {"-g"}, false, true},
    });
    const std::vector<uint8_t> colour = encode_jpeg(make_photo(400, 300, 31));
    const std::vector<uint8_t> grey = encode_jpeg(make_grey(400, 300, 32));
    view_in_every_depth(depths, colour, grey, "right down 9 down right 9 9 9", [](DepthView& v) {
        const DepthCase& c = v.depth;
        const ViewerRun& run = v.run;
        // 400 x 300 on 320 x 240; turned, 300 x 400: centred across, so
        // right only redraws, and down pans by 32.
        ViewModel& m = v.model;
        m.normal(0, 0).shot().normal(32, 0).shot().normal(32, 32).shot();
        m.clear().rotate().normal(0, 0).shot().normal(0, 32).shot().normal(0, 32).shot();
        m.clear().rotate().normal(0, 0).shot().clear().rotate().normal(0, 0).shot();
        m.clear().rotate().normal(0, 0).shot();
        ASSERT_EQ(run.snapshots.size(), 9u);
        EXPECT_TRUE(same_image(read_png(run.snapshots[0]), read_png(run.snapshots[8])))
            << "four turns give the first screen back";
        const long turn_loads = v.mode.bpp == 8 ? 4 : 0;
        EXPECT_EQ(count_lines(run.log, "RMINT10 AX=1012"),
                  decoding_palette_loads(v.mode.bpp, c.grey_file || c.grey_option) + turn_loads)
            << "the palette after each turn's clear in 8-bit modes only";
    });
}

TEST(Rotation, NoTurnBufferStillClearsAndRedrawsAtTheTopLeft)
{
    TempDir dir;
    const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(1000, 600, 8));
    const ViewerRun run = view_file(dir, jpeg, {"-c"}, "right down 9", {{"MORVANE_FAIL_ALLOC", "rotate"}});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "");
    ASSERT_EQ(keys_read(run.log), (std::vector<int>{0, 77, 0, 80, 57, 113}));
    const std::vector<std::string> after_turn = lines_after_key(run.log, 4);
    EXPECT_EQ(count_lines(after_turn, vbe_set_line(0x112)), 1) << "one clear";
    EXPECT_TRUE(any_line_starting(after_turn, "INT10 AX=4F05")) << "redrawn";
    ViewModel model(decode_for(jpeg, 24), default_mode);
    model.normal(0, 0).shot().normal(32, 0).shot().normal(32, 32).shot().clear().normal(0, 0).shot();
    EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
}

}  // namespace
