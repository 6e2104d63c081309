// The fit-to-screen views end to end: the fitted size and place of pictures
// larger and smaller than the screen, the whole fitted screen against the
// area-weighted model in every depth, pictures that get no fit view, -l
// starting in the fit view, R and the digits from and to the other views,
// keys that stop the drawing, and work buffers that cannot be had.

#include <gtest/gtest.h>

#include "support/card_file.h"
#include "support/depth_views.h"
#include "support/view_model.h"

using namespace support;

namespace {

const VideoMode default_mode{640, 480, 24, false};

// A viewing from start to end: the screens at each key read, the keys read,
// the last screen and what is printed.
struct Journey {
    const char* name;
    unsigned mode;  // a test-card mode, or 0 for the default card's 112h
    uint32_t w, h;
    std::vector<std::string> options;
    Env env;
    const char* keys;
    void (*expect)(ViewModel&);  // leaves the model as the final screen
    std::vector<int> keys_read;
    std::string err;
    bool grey_option = false;
};

void run_journeys(const Journey* begin, const Journey* end)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    for (const Journey* j = begin; j != end; ++j) {
        SCOPED_TRACE(j->name);
        const VideoMode mode = j->mode ? test_mode(j->mode) : default_mode;
        const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(j->w, j->h, j->w + 7 * j->h));
        std::vector<std::string> args = j->options;
        Env env = j->env;
        if (j->mode) {
            args.push_back(mode_option(j->mode));
            env.emplace_back("MORVANE_CARD", card);
        }
        const ViewerRun run = view_file(dir, jpeg, args, j->keys, env);
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, j->err);
        EXPECT_EQ(keys_read(run.log), j->keys_read);
        ViewModel model(decode_for(jpeg, mode.bpp, j->grey_option), mode);
        j->expect(model);
        EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
        ASSERT_TRUE(run.has_final);
        EXPECT_TRUE(same_image(model.screen(), run.final_screen)) << "the last screen";
    }
}

TEST(Fit, GeometryEndToEnd)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        bool shrinks;
        Box fitted;
    };
    const Case cases[] = {
        {"1000 x 300 shrinks to 640 x 192 at row 144", 1000, 300, true, {0, 144, 640, 192}},
        {"960 x 720 shrinks to 640 x 480", 960, 720, true, {0, 0, 640, 480}},
        {"320 x 240 enlarges to 640 x 480", 320, 240, false, {0, 0, 640, 480}},
        {"100 x 50 enlarges to 640 x 320 at row 80", 100, 50, false, {0, 80, 640, 320}},
        {"300 x 479 enlarges to 301 x 480 at column 169", 300, 479, false, {169, 0, 301, 480}},
        {"1 x 1 enlarges to a 480 x 480 square at column 80", 1, 1, false, {80, 0, 480, 480}},
        {"7000 x 10: the fitted height truncates to 0, a key is still read", 7000, 10, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(c.w, c.h, c.w + c.h));
        const ViewerRun run = view_file(dir, jpeg, {}, "r x");
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(keys_read(run.log), (std::vector<int>{114, 120, 113}));
        ASSERT_EQ(run.snapshots.size(), 3u);
        EXPECT_EQ(content_box(read_png(run.snapshots[1])), c.fitted);
        // After x the normal view comes back: over the shrunk picture, or on
        // the blank screen the enlargement leaves.
        ViewModel model(decode_for(jpeg, 24), default_mode);
        model.normal(0, 0).shot().clear();
        if (c.shrinks) model.shrink().shot();
        else model.enlarge().shot().clear();
        model.normal(0, 0).shot();
        EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
    }
}

TEST(Fit, NoFitView)
{
    struct Case {
        const char* name;
        std::string mode_line;  // the card's only mode, or empty for the default card
        unsigned mode;
        uint32_t w, h;
        int redraw;  // 1: R redraws the normal view, 0: R does nothing, -1: not seen in the log
    };
    const Case cases[] = {
        // 65500 / 1024 truncates to 63, wider than 60: not even n = 1 fits.
        {"65500 x 1 on 60 x 40: no ratio at all", mode_line(0x140, 60, 40, 24), 0x140, 65500, 1, -1},
        {"320 x 150 on 320 x 240, as wide as the screen", "", 0x112, 320, 150, 1},
        {"200 x 240 on 320 x 240, as high as the screen", "", 0x112, 200, 240, 1},
        {"320 x 240, the screen's size", "", 0x112, 320, 240, 1},
        {"8 bpp, a colour picture", "", 0x101, 500, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string card =
            c.mode_line.empty() ? write_test_card(dir) : write_card(dir.file("narrow.card"), {c.mode_line});
        const VideoMode mode = c.mode_line.empty() ? test_mode(c.mode) : VideoMode{60, 40, 24, false};
        const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(c.w, c.h, 17));
        const ViewerRun run = view_file(dir, jpeg, {"-c", mode_option(c.mode)}, "r", {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(keys_read(run.log), (std::vector<int>{114, 113})) << "no key read by a fit view";
        const std::vector<std::string> after_r = lines_after_key(run.log, 0);
        EXPECT_EQ(count_lines(after_r, vbe_set_line(c.mode)), 0) << "the screen was cleared";
        if (c.redraw >= 0) {
            EXPECT_EQ(any_line_starting(after_r, "INT10 AX=4F05"), c.redraw == 1) << "redrawn";
        }
        ViewModel model(decode_for(jpeg, mode.bpp), mode);
        model.normal(0, 0).shot().shot();
        EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
    }
}

TEST(Fit, EveryDepthEverySize)
{
    const std::vector<DepthCase> depths = with_wide_depths({
        {"8 bpp grey file", 0x101, {}, true},
        {"8 bpp -g, hardware clear", 0x101, {"-g", "-c"}, false, true},
    });
    struct Size {
        uint32_t w, h;
        bool shrinks;
    };
    const Size sizes[] = {{500, 400, true},  {700, 150, true}, {150, 300, true},
                          {200, 150, false}, {123, 77, false}, {90, 200, false}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
        const std::vector<uint8_t> colour = encode_jpeg(make_photo(s.w, s.h, s.w + s.h));
        const std::vector<uint8_t> grey = encode_jpeg(make_grey(s.w, s.h, s.w * s.h));
        view_in_every_depth(depths, colour, grey, "r x", [&s](DepthView& v) {
            ViewModel& m = v.model;
            m.normal(0, 0).shot().clear();
            if (s.shrinks) m.shrink().shot();
            else m.enlarge().shot().clear();
            m.normal(0, 0).shot();
            if (v.mode.bpp == 8) {
                // The grey palette after the fit view's clear, and after the
                // enlargement's own clear once its key is read.
                EXPECT_EQ(count_lines(v.run.log, "RMINT10 AX=1012"), s.shrinks ? 2 : 3);
            }
        });
    }
}

TEST(Fit, StartingInTheFitView)
{
    // clang-format off
    const Journey journeys[] = {
        // Decoding draws the picture reduced; the shrink is drawn over it
        // without a clear; Space brings the full-size view at (0, 0).
        {"-l, large picture, Space", 0x112, 500, 400, {"-l"}, {}, "space",
         [](ViewModel& m) { m.reduced().shrink().shot().normal(0, 0).shot(); },
         {32, 113}, ""},
        {"-l, large picture, an arrow ends", 0x112, 500, 400, {"-l"}, {}, "right",
         [](ViewModel& m) { m.reduced().shrink().shot(); }, {0, 77}, ""},
        {"-l, large picture, Enter ends", 0x112, 500, 400, {"-l"}, {}, "enter",
         [](ViewModel& m) { m.reduced().shrink().shot(); }, {13}, ""},
        {"-l, large picture, x ends", 0x112, 500, 400, {"-l"}, {}, "x",
         [](ViewModel& m) { m.reduced().shrink().shot(); }, {120}, ""},
        {"-l, 1000 x 300 on the default card", 0, 1000, 300, {"-l"}, {}, "esc",
         [](ViewModel& m) { m.reduced().shrink().shot(); }, {27}, ""},
        // A picture that fits is drawn plainly, then enlarged over; the
        // enlargement clears after its key.
        {"-l, small picture, Space", 0x112, 200, 150, {"-l"}, {}, "space",
         [](ViewModel& m) { m.normal(0, 0).enlarge().shot().clear().normal(0, 0).shot(); },
         {32, 113}, ""},
        {"-l, 8 bpp colour: the full-size view first", 0x101, 500, 400, {"-l"}, {}, "",
         [](ViewModel& m) { m.reduced().normal(0, 0).shot(); }, {113}, ""},
        {"-l, no memory for the shrink: as after Space", 0x112, 500, 400, {"-l"},
         {{"MORVANE_FAIL_ALLOC", "Z-1"}}, "",
         [](ViewModel& m) { m.reduced().normal(0, 0).shot(); }, {113},
         "Insufficient memory (case Z-1)\n"},
        {"-l, no memory for the enlargement: as after Space", 0x112, 200, 150, {"-l"},
         {{"MORVANE_FAIL_ALLOC", "Z-2"}}, "",
         [](ViewModel& m) { m.normal(0, 0).shot(); }, {113},
         "Insufficient memory (case Z-2)\n"},
    };
    // clang-format on
    run_journeys(std::begin(journeys), std::end(journeys));
}

TEST(Fit, FromAndToTheOtherViews)
{
    // 500 x 400 on 320 x 240 shrinks; 200 x 150 enlarges.
    // clang-format off
    const Journey journeys[] = {
        {"R ends with q, the shrunk picture left on the screen", 0x112, 500, 400, {}, {}, "r",
         [](ViewModel& m) { m.normal(0, 0).shot().clear().shrink().shot(); }, {114, 113}, ""},
        {"R ends with q, the enlargement clears", 0x112, 200, 150, {}, {}, "r",
         [](ViewModel& m) { m.normal(0, 0).shot().clear().enlarge().shot().clear(); }, {114, 113},
         ""},
        // 2 from (64, 0): 64 + 160 - 80 = 144, 0 + 120 - 60 = 60; R there
        // brings the offsets back, 144 + 80 - 160 = 64 and 0, for after the fit view.
        {"R from the magnified view", 0x112, 500, 400, {}, {}, "right right 2 r x",
         [](ViewModel& m) {
             m.normal(0, 0).shot().normal(32, 0).shot().normal(64, 0).shot();
             m.clear().magnified(2, 144, 60).shot().clear().shrink().shot().normal(64, 0).shot();
         },
         {0, 77, 0, 77, 50, 114, 120, 113}, ""},
        // 3 from (0, 0): 160 - 53 = 107, 120 - 40 = 80.
        {"3 from the shrunk view", 0x112, 500, 400, {}, {}, "r 3",
         [](ViewModel& m) {
             m.normal(0, 0).shot().clear().shrink().shot().clear().magnified(3, 107, 80).shot().clear();
         },
         {114, 51, 113}, ""},
        // 4 from (0, 0) of 200 x 150: 100 - 40 = 60, 75 - 30 = 45.
        {"4 from the enlarged view", 0x112, 200, 150, {}, {}, "r 4",
         [](ViewModel& m) {
             m.normal(0, 0).shot().clear().enlarge().shot().clear().magnified(4, 60, 45).shot().clear();
         },
         {114, 52, 113}, ""},
        // 500 x 400 shrinks by 614/1024 to 299 x 239: 100 picture rows finish
        // 100 * 239 / 400 = 59 rows.
        {"a key typed during the shrink", 0x112, 500, 400, {}, {}, "r after:100 x",
         [](ViewModel& m) { m.normal(0, 0).shot().clear().shrink(100).shot().normal(0, 0).shot(); },
         {114, 120, 113}, ""},
        {"a key typed during the enlargement", 0x112, 200, 150, {}, {}, "r after:50 x",
         [](ViewModel& m) {
             m.normal(0, 0).shot().clear().enlarge(50).shot().clear().normal(0, 0).shot();
         },
         {114, 120, 113}, ""},
        {"an arrow in the fit view: both codes read, the pan kept", 0x112, 500, 400, {}, {},
         "right r left",
         [](ViewModel& m) {
             m.normal(0, 0).shot().normal(32, 0).shot().clear().shrink().shot().normal(32, 0).shot();
         },
         {0, 77, 114, 0, 75, 113}, ""},
        {"no memory for the shrink", 0x112, 500, 400, {}, {{"MORVANE_FAIL_ALLOC", "Z-1"}}, "r",
         [](ViewModel& m) { m.normal(0, 0).shot().shot(); }, {114, 113},
         "Insufficient memory (case Z-1)\n"},
        {"no memory for the enlargement", 0x112, 200, 150, {}, {{"MORVANE_FAIL_ALLOC", "Z-2"}}, "r",
         [](ViewModel& m) { m.normal(0, 0).shot().shot(); }, {114, 113},
         "Insufficient memory (case Z-2)\n"},
        // The magnified view clears before it returns 82, and no fit view is
        // offered for palette indexes: the normal view comes back at the
        // converted offsets, 96 + 80 - 160 = 16 and 0, instead of a blank screen.
        {"8 bpp colour: R in the magnified view redraws the normal view", 0x101, 500, 400, {"-c"},
         {}, "2 right r",
         [](ViewModel& m) {
             m.normal(0, 0).shot().clear().magnified(2, 80, 60).shot().magnified(2, 96, 60).shot();
             m.clear().normal(16, 0).shot();
         },
         {50, 0, 77, 114, 113}, ""},
    };
    // clang-format on
    run_journeys(std::begin(journeys), std::end(journeys));
}

}  // namespace
