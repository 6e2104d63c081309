// The normal view's key loop as the user meets it: panning by 32 pixels
// within the picture, redraws that give way to keys typed ahead, keys that
// do nothing, and the keys and exit codes that end the viewing. Each screen
// the user sees at a key read is compared with the view model.

#include <gtest/gtest.h>

#include "support/view_model.h"

using namespace support;

namespace {

const VideoMode default_mode{640, 480, 24, false};

struct Pan {
    uint32_t x, y;
};

TEST(Panning, ArrowsMoveByThirtyTwoWithinThePicture)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        const char* keys;
        std::vector<Pan> pans;  // the pan offset shown at each key read, q included
    };
    // clang-format off
    const Case cases[] = {
        {"1000 x 480: right fourteen times, then up and down", 1000, 480, "right*14 up down",
         {{0, 0}, {32, 0}, {64, 0}, {96, 0}, {128, 0}, {160, 0}, {192, 0}, {224, 0}, {256, 0},
          {288, 0}, {320, 0}, {352, 0}, {360, 0}, {360, 0}, {360, 0}, {360, 0}, {360, 0}}},
        {"1000 x 480: right twice, left three times", 1000, 480, "right right left left left",
         {{0, 0}, {32, 0}, {64, 0}, {32, 0}, {0, 0}, {0, 0}}},
        {"1000 x 800: down to the bottom, then right and up", 1000, 800, "down*11 right up",
         {{0, 0}, {0, 32}, {0, 64}, {0, 96}, {0, 128}, {0, 160}, {0, 192}, {0, 224}, {0, 256},
          {0, 288}, {0, 320}, {0, 320}, {32, 320}, {32, 288}}},
        {"300 x 200: nothing moves", 300, 200, "right left up down",
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"640 x 480, the screen's size: nothing moves", 640, 480, "right down left up",
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(c.w, c.h, c.w + c.h));
        const Decoded picture = decode_for(jpeg, 24);
        const ViewerRun run = view_file(dir, jpeg, {}, c.keys);
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        ViewModel model(picture, default_mode);
        for (const Pan& p : c.pans) model.normal(p.x, p.y).shot();
        EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
        // Every arrow redraws the window, also when nothing moved: the redraw
        // starts again at the window's top row, in a bank the last one left.
        const std::vector<int> keys = keys_read(run.log);
        for (size_t i = 1; i < keys.size(); ++i) {
            if (keys[i - 1] != 0) continue;
            EXPECT_TRUE(any_line_starting(lines_after_key(run.log, i), "INT10 AX=4F05"))
                << "no redraw after key read " << i + 1;
        }
    }
}

TEST(Panning, KeysTypedAheadStopTheRedrawBeforeItsNextRow)
{
    struct Case {
        const char* name;
        const char* keys;
        void (*expect)(ViewModel&);
    };
    // clang-format off
    const Case cases[] = {
        {"three rights, two typed ahead: only the last redraw runs",
         "right after:0 right after:0 right",
         [](ViewModel& m) { m.normal(0, 0).shot().shot().shot().normal(96, 0).shot(); }},
        {"a right typed after five rows of the redraw", "right after:5 right",
         [](ViewModel& m) { m.normal(0, 0).shot().normal(32, 0, 5).shot().normal(64, 0).shot(); }},
        {"1, 0 and x neither move nor redraw", "right after:5 right after:0 1 0 x",
         [](ViewModel& m) {
             m.normal(0, 0).shot().normal(32, 0, 5).shot().shot().shot().shot().shot();
         }},
    };
    // clang-format on
    const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(1000, 480, 3));
    const Decoded picture = decode_for(jpeg, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ViewerRun run = view_file(dir, jpeg, {}, c.keys);
        EXPECT_EQ(run.result.exit_code, 0);
        ViewModel model(picture, default_mode);
        c.expect(model);
        EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
    }
}

TEST(Leaving, KeysAndExitCodes)
{
    const std::vector<uint8_t> whole = encode_jpeg(make_bright(400, 300, 6));
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 6 / 10));
    struct Case {
        const char* name;
        const std::vector<uint8_t>& jpeg;
        const char* keys;
        std::vector<int> keys_read;
        int exit_code;
        std::string err;
    };
    const Case cases[] = {
        {"Enter", whole, "enter x", {13}, 0, ""},
        {"line feed", whole, "lf", {10}, 0, ""},
        {"Esc", whole, "esc", {27}, 0, ""},
        {"Space", whole, "space", {32}, 0, ""},
        {"Q", whole, "Q", {81}, 0, ""},
        {"q after an arrow", whole, "right q", {0, 77, 113}, 0, ""},
        {"q in the magnified view", whole, "4 right q", {52, 0, 77, 113}, 0, ""},
        {"a truncated file", cut, "right space", {0, 77, 32}, 2, "Premature end of JPEG file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ViewerRun run = view_file(dir, c.jpeg, {}, c.keys);
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        EXPECT_EQ(run.result.err, c.err);
        EXPECT_EQ(keys_read(run.log), c.keys_read);
        EXPECT_GE(find_text_restore(run.log), 0) << "text mode was not restored";
    }
    // The truncated picture is viewed as decoded, the rest as the library
    // filled it in.
    TempDir dir;
    const ViewerRun run = view_file(dir, cut, {}, "right");
    ViewModel model(decode_for(cut, 24), default_mode);
    model.normal(0, 0).shot().shot();
    EXPECT_TRUE(same_snapshots(model.shots, run.snapshots));
}

}  // namespace
