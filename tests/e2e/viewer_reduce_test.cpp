// The reduction while decoding (-z, and -l) end to end: what stands on the
// screen once the picture is decoded (-! ends there), the place of the
// reduced picture, nothing written past the screen when the mask keeps one
// column and one row more than fit, palette indexes reduced like any pixel,
// and a keep mask that cannot be had.

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/card_file.h"
#include "support/view_model.h"

using namespace support;

namespace {

// The highest bank that the log shows window A set to, or -1.
long highest_bank(const std::vector<std::string>& log)
{
    long highest = -1;
    const std::string set_window = "INT10 AX=4F05 BX=0000";
    for (const std::string& line : log) {
        if (line.rfind(set_window, 0) != 0) continue;
        const size_t dx = line.find("DX=");
        if (dx == std::string::npos) continue;
        const long bank = std::strtol(line.c_str() + dx + 3, nullptr, 16);
        if (bank > highest) highest = bank;
    }
    return highest;
}

TEST(Reduction, TheScreenOnceDecoded)
{
    struct Case {
        const char* name;
        std::string card;  // "default", "test" or "4k": 640 x 480 whose last row ends a 4 KB bank
        unsigned mode;
        std::vector<std::string> options;
        uint32_t w, h;
        Box shown;  // the drawn area, when checked (width 0: not checked)
        bool grey = false;
        bool swap = false;
    };
    // clang-format off
    const Case cases[] = {
        {"1000 x 300: 640 x 192 from (0, 144)", "default", 0x112, {"-z"}, 1000, 300, {0, 144, 640, 192}},
        {"2048 x 1536: 640 x 480 from (0, 0)", "default", 0x112, {"-z"}, 2048, 1536, {0, 0, 640, 480}},
        // n = 410 keeps 641 columns and 481 rows of 1600 x 1200.
        {"1600 x 1200: one column and one row past the screen", "4k", 0x150, {"-z"}, 1600, 1200,
         {0, 0, 640, 480}},
        {"600 x 400 fits: no reduction", "default", 0x112, {"-z"}, 600, 400, {20, 40, 600, 400}},
        {"-l draws the reduced picture while decoding", "default", 0x112, {"-l"}, 1000, 300,
         {0, 144, 640, 192}},
        {"8 bpp: palette indexes", "test", 0x101, {"-z"}, 1000, 300, {}},
        {"8 bpp -g", "test", 0x101, {"-z", "-g"}, 700, 650, {}, true},
        {"15 bpp", "test", 0x110, {"-z"}, 900, 500, {}},
        {"16 bpp", "test", 0x111, {"-z"}, 500, 900, {}},
        {"24 bpp -s", "test", 0x112, {"-z", "-s"}, 800, 600, {}, false, true},
        {"24 bpp red-first", "test", 0x121, {"-z"}, 800, 600, {}},
        {"32 bpp", "test", 0x120, {"-z"}, 801, 601, {}},
        {"24 bpp with 4 KB banks", "test", 0x130, {"-z"}, 1000, 700, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Env env;
        VideoMode mode{640, 480, 24, false};
        if (c.card == "test") {
            env.emplace_back("MORVANE_CARD", write_test_card(dir));
            mode = test_mode(c.mode);
        } else if (c.card == "4k") {
            env.emplace_back("MORVANE_CARD",
                             write_card(dir.file("4k.card"), {mode_line(0x150, 640, 480, 24, "gran=4 winsize=4")}));
        }
        const std::vector<uint8_t> jpeg = encode_jpeg(make_bright(c.w, c.h, c.w ^ c.h));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {mode_option(c.mode), "-!"});
        const ViewerRun run = view_file(dir, jpeg, args, "", env);
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        ASSERT_TRUE(run.has_final);
        ViewModel model(decode_for(jpeg, mode.bpp, c.grey), mode, c.swap);
        EXPECT_TRUE(same_image(model.reduced().screen(), run.final_screen));
        if (c.shown.width > 0) {
            EXPECT_EQ(content_box(run.final_screen), c.shown);
        }
        if (c.card == "4k") {
            // The screen fills banks 0 to 224 exactly; the excess row and the
            // excess pixel of the last row would lie in bank 225.
            EXPECT_EQ(highest_bank(run.log), 224) << "written past the screen";
        }
    }
}

TEST(Reduction, NoKeepMask)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        uint32_t w, h;
        int exit_code;
        std::string err;
    };
    // clang-format off
    const Case cases[] = {
        {"-z, a large picture", {"-z"}, 1000, 300, 1, "Insufficient memory (case vload-4)\n"},
        {"-z, a picture that fits: the mask is asked for all the same", {"-z"}, 300, 200, 1,
         "Insufficient memory (case vload-4)\n"},
        {"-l", {"-l"}, 1000, 300, 1, "Insufficient memory (case vload-4)\n"},
        {"without -z no mask is asked for", {}, 1000, 300, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = c.options;
        args.push_back("-!");
        const ViewerRun run =
            view_file(dir, encode_jpeg(make_bright(c.w, c.h, 3)), args, "", {{"MORVANE_FAIL_ALLOC", "vload-4"}});
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        EXPECT_EQ(run.result.err, c.err);
        EXPECT_EQ(run.result.out, "");
        EXPECT_GE(find_text_restore(run.log), 0) << "text mode was not restored";
    }
}

}  // namespace
