// The magnified view end to end: where it opens and where the normal view
// comes back (the centre of the view kept), its geometry and pan limits, the
// keys inside it, keys that stop its drawing, every depth with the palette
// reloaded after each clear in 8-bit modes, and a line buffer that cannot be
// had. The pan offsets in the tables are worked out by hand.

#include <algorithm>

#include <gtest/gtest.h>

#include "support/card_file.h"
#include "support/depth_views.h"
#include "support/view_model.h"

using namespace support;

namespace {

const VideoMode default_mode{640, 480, 24, false};

struct Case {
    const char* name;
    uint32_t w, h;
    const char* keys;
    void (*expect)(ViewModel&);
    size_t box_shot = 0;  // snapshot (from 1) whose drawn area is checked, 0 for none
    Box box{};
};

void run_cases(const Case* begin, const Case* end)
{
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        TempDir dir;
        const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(c->w, c->h, c->w * 3 + c->h));
        const ViewerRun run = view_file(dir, jpeg, {}, c->keys);
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        ViewModel model(decode_for(jpeg, 24), default_mode);
        c->expect(model);
        EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
        if (c->box_shot > 0 && c->box_shot <= run.snapshots.size()) {
            EXPECT_EQ(content_box(read_png(run.snapshots[c->box_shot - 1])), c->box);
        }
    }
}

TEST(Magnify, OpensAndLeavesKeepingTheCentre)
{
    // clang-format off
    const Case cases[] = {
        // Factor 3 opens at 0 + 320 - 106 = 214 (y 240 - 80 = 160); 18 rights
        // of 10 reach 394, and leaving gives 394 + 106 - 320 = 180. Factor 4
        // from 180 opens at 180 + 320 - 80 = 420 (y 240 - 60 = 180).
        {"1000 x 480: 4 at x = 180 opens at 420, leaving brings back 180", 1000, 480,
         "3 right*18 1 4 1",
         [](ViewModel& m) {
             m.normal(0, 0).shot().clear().magnified(3, 214, 160).shot();
             for (uint32_t j = 1; j <= 18; ++j) m.magnified(3, 214 + 10 * j, 160).shot();
             m.clear().normal(180, 0).shot().clear().magnified(4, 420, 180).shot();
             m.clear().normal(180, 0).shot();
         }},
        {"100 x 100: 4 opens at (0, 0), 8 inside reopens at (10, 20)", 100, 100, "4 8",
         [](ViewModel& m) {
             m.normal(0, 0).shot().clear().magnified(4, 0, 0).shot();
             m.clear().magnified(8, 10, 20).shot();
         }},
    };
    // clang-format on
    run_cases(std::begin(cases), std::end(cases));
}

TEST(Magnify, GeometryAndPanLimits)
{
    // clang-format off
    const Case cases[] = {
        // From (352, 320) factor 2 opens at (512, 440); steps of 16 stop at
        // (2000 - 640) / 2 = 680 and (1600 - 480) / 2 = 560.
        {"factor 2 on 1000 x 800", 1000, 800, "right*11 down*10 2 right*12 down*9",
         [](ViewModel& m) {
             m.normal(0, 0).shot();
             for (uint32_t j = 1; j <= 11; ++j) m.normal(32 * j, 0).shot();
             for (uint32_t j = 1; j <= 10; ++j) m.normal(352, 32 * j).shot();
             m.clear().magnified(2, 512, 440).shot();
             for (uint32_t j = 1; j <= 12; ++j) m.magnified(2, std::min(512 + 16 * j, 680u), 440).shot();
             for (uint32_t j = 1; j <= 9; ++j) m.magnified(2, 680, std::min(440 + 16 * j, 560u)).shot();
         },
         44, {0, 0, 640, 480}},
        // From 352 factor 3 opens at 352 + 320 - 106 = 566 (y 160); steps of
        // 10 stop at (3000 - 640) / 3 = 786: columns 786..998 in a view 639 wide.
        {"factor 3 on 1000 x 800", 1000, 800, "right*11 3 right*23",
         [](ViewModel& m) {
             m.normal(0, 0).shot();
             for (uint32_t j = 1; j <= 11; ++j) m.normal(32 * j, 0).shot();
             m.clear().magnified(3, 566, 160).shot();
             for (uint32_t j = 1; j <= 23; ++j) m.magnified(3, std::min(566 + 10 * j, 786u), 160).shot();
         },
         36, {0, 0, 639, 480}},
        // Opens at 320 - 45 = 275, 240 - 34 = 206; one step is 4.
        {"factor 7 on 1000 x 800: view 637 x 476", 1000, 800, "7 right",
         [](ViewModel& m) {
             m.normal(0, 0).shot().clear().magnified(7, 275, 206).shot().magnified(7, 279, 206).shot();
         },
         3, {0, 0, 637, 476}},
        {"200 x 100 at factor 2: 400 x 200 centred, arrows only redraw", 200, 100,
         "2 right down left up",
         [](ViewModel& m) {
             m.normal(0, 0).shot().clear().magnified(2, 0, 0).shot().shot().shot().shot().shot();
         },
         6, {120, 140, 400, 200}},
        // 330 wide: factor 2 opens at 165 - 160 = 5; left gives 0, not -11;
        // right stops at (660 - 640) / 2 = 10.
        {"330 x 100: left from 5 gives 0", 330, 100, "2 left right right",
         [](ViewModel& m) {
             m.normal(0, 0).shot().clear().magnified(2, 5, 0).shot().magnified(2, 0, 0).shot();
             m.magnified(2, 10, 0).shot().shot();
         },
         5, {0, 140, 640, 200}},
        // A key waiting stops the drawing before the next picture row: seven
        // rows of factor 2 are fourteen screen rows.
        {"a key typed during drawing", 1000, 800, "2 after:7 right after:4 3",
         [](ViewModel& m) {
             m.normal(0, 0).shot().clear().magnified(2, 160, 120, 7).shot();
             m.magnified(2, 176, 120, 4).shot();
             // 3 from (176, 120): 176 + 160 - 106 = 230, 120 + 120 - 80 = 160.
             m.clear().magnified(3, 230, 160).shot();
         }},
    };
    // clang-format on
    run_cases(std::begin(cases), std::end(cases));
}

TEST(Magnify, KeysInsideTheView)
{
    // Hardware clearing makes every clear one mode set in the BIOS log.
    TempDir dir;
    const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(330, 100, 12));
    const ViewerRun run = view_file(dir, jpeg, {"-c"}, "2 2 9 f1 x 3 1");
    EXPECT_EQ(run.result.exit_code, 0);
    ASSERT_EQ(keys_read(run.log), (std::vector<int>{50, 50, 57, 0, 59, 120, 51, 49, 113}));
    struct Expect {
        const char* name;
        size_t key;  // index of the key read
        long clears;
        bool redraw;
    };
    const Expect expects[] = {
        {"the first 2: clear and draw", 0, 1, true},
        {"the current factor's digit: redraw without clearing", 1, 0, true},
        {"9: ignored", 2, 0, false},
        {"F1, another extended key: redraw", 4, 0, true},
        {"x: ignored", 5, 0, false},
        {"3: the new view clears once", 6, 1, true},
        {"1: back to the normal view, cleared", 7, 1, true},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name);
        const std::vector<std::string> lines = lines_after_key(run.log, e.key);
        EXPECT_EQ(count_lines(lines, vbe_set_line(0x112)), e.clears);
        EXPECT_EQ(any_line_starting(lines, "INT10 AX=4F05"), e.redraw);
    }
    // 3 from 5 at factor 2: 5 + 160 - 106 = 59; leaving it: 59 + 106 - 165 < 0, so 0.
    ViewModel model(decode_for(jpeg, 24), default_mode);
    model.normal(0, 0).shot().clear().magnified(2, 5, 0);
    for (int i = 0; i < 5; ++i) model.shot();
    model.clear().magnified(3, 59, 0).shot().clear().normal(0, 0).shot();
    EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
}

TEST(Magnify, EveryDepth)
{
    const std::vector<DepthCase> depths = with_wide_depths({
        {"8 bpp colour, hardware clear", 0x101, {"-c"}},
        {"8 bpp grey file, hardware clear", 0x101, {"-c"}, true},
        {"8 bpp -g", 0x101, {"-g"}, false, true},
    });
    const std::vector<uint8_t> colour = encode_jpeg(make_photo(500, 400, 21));
    const std::vector<uint8_t> grey = encode_jpeg(make_grey(500, 400, 22));
    view_in_every_depth(depths, colour, grey, "2 right down 3 up 1 4", [](DepthView& v) {
        const DepthCase& c = v.depth;
        const VideoMode& mode = v.mode;
        const ViewerRun& run = v.run;
        // 500 x 400 on 320 x 240. Factor 2 opens at 160 - 80 = 80, 120 - 60 = 60;
        // 3 from (96, 76): 96 + 80 - 53 = 123, 76 + 60 - 40 = 96; leaving from
        // (123, 86): 123 + 53 - 160 = 16, 86 + 40 - 120 = 6; 4 from there:
        // 16 + 160 - 40 = 136, 6 + 120 - 30 = 96; q ends from the magnified view.
        ViewModel& m = v.model;
        m.normal(0, 0).shot().clear().magnified(2, 80, 60).shot().magnified(2, 96, 60).shot();
        m.magnified(2, 96, 76).shot().clear().magnified(3, 123, 96).shot().magnified(3, 123, 86).shot();
        m.clear().normal(16, 6).shot().clear().magnified(4, 136, 96).shot();
        ASSERT_TRUE(run.has_final);
        // The clear adds no shot, so the snapshots are still checked against
        // the screens above.
        EXPECT_TRUE(same_image(m.clear().screen(), run.final_screen)) << "q clears the screen";
        // Five clears: entering 2, entering 3, leaving with 1, entering 4,
        // leaving with q; in 8-bit modes each is followed by the palette.
        const long palettes = count_lines(run.log, "RMINT10 AX=1012");
        const long clear_loads = mode.bpp == 8 ? 5 : 0;
        EXPECT_EQ(palettes, decoding_palette_loads(mode.bpp, c.grey_file || c.grey_option) + clear_loads);
        const bool hardware_clear = std::find(c.options.begin(), c.options.end(), "-c") != c.options.end();
        if (mode.bpp == 8 && hardware_clear) {
            long clears = 0;
            for (size_t i = 0; i < run.log.size(); ++i) {
                if (run.log[i] != vbe_set_line(0x101) + " CX=0000 DX=0000") continue;
                ++clears;
                const long next = find_line(run.log, "RMINT10", static_cast<long>(i) + 1);
                const long draw = find_line(run.log, "INT10 AX=4F05", static_cast<long>(i) + 1);
                ASSERT_GE(next, 0);
                EXPECT_EQ(run.log[next].substr(0, 15), "RMINT10 AX=1012") << "after line " << i;
                if (draw >= 0) {
                    EXPECT_LT(next, draw) << "drawn before the palette, line " << i;
                }
            }
            // While decoding, a later colour map is loaded on a cleared screen.
            const long decoding_clears = decoding_palette_loads(mode.bpp, c.grey_file || c.grey_option) - 1;
            EXPECT_EQ(clears, 6 + decoding_clears) << "the mode set, the decoding's clears and five clears";
        }
    });
}

TEST(Magnify, NoLineBuffer)
{
    // The view cannot open: the normal view goes on at the offsets converted
    // from a magnified view never shown (0 at factor 4), nothing cleared.
    TempDir dir;
    const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(1000, 480, 13));
    const ViewerRun run = view_file(dir, jpeg, {"-c"}, "right*3 4 right", {{"MORVANE_FAIL_ALLOC", "ZI-1"}});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "Insufficient memory (case ZI-1)\n");
    const std::vector<int> keys = keys_read(run.log);
    ASSERT_EQ(keys, (std::vector<int>{0, 77, 0, 77, 0, 77, 52, 0, 77, 113}));
    EXPECT_EQ(count_lines(lines_after_key(run.log, 6), vbe_set_line(0x112)), 0) << "cleared";
    ViewModel model(decode_for(jpeg, 24), default_mode);
    model.normal(0, 0).shot().normal(32, 0).shot().normal(64, 0).shot().normal(96, 0).shot();
    model.normal(0, 0).shot().normal(32, 0).shot();
    EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
}

}  // namespace
