// Pictures shown before they are decoded: a progressive file's first scan,
// and in 8-bit modes a one-pass view while the two-pass quantiser reads the
// picture. A stream always gets the early view; a file at hand only when its
// decode is long, which the tests' small pictures are not, so the early
// views here come from a pipe. The final screen is the single-pass decode's;
// Esc is heard while the rest of the file is read and while the quantiser
// looks at the picture, and then leaves the early view on the screen.

#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "support/view_model.h"
#include "support/viewer.h"

using namespace support;

namespace {

std::vector<uint8_t> make_file(bool progressive, uint32_t w, uint32_t h)
{
    EncodeOptions options;
    options.progressive = progressive;
    return encode_jpeg(make_bright(w, h, w * 7 + h), options);
}

// The screen a case ends on: the normal view at (0, 0), or the reduced one
// of -z and -l, of the first `rows` rows drawn.
RgbImage expected_screen(const Decoded& picture, const VideoMode& mode, bool reduced, uint32_t rows = ALL)
{
    ViewModel model(picture, mode);
    return reduced ? model.reduced().screen() : model.normal(0, 0, rows).screen();
}

bool has(const std::vector<std::string>& options, const std::string& option)
{
    for (const std::string& o : options)
        if (o == option) return true;
    return false;
}

TEST(EarlyView, TheFinalScreenIsTheSinglePassDecode)
{
    struct Case {
        const char* name;
        unsigned mode;
        std::vector<std::string> options;
        bool progressive;
        uint32_t w, h;
        std::function<void(DecodeParams&)> params;
    };
    const auto none = [](DecodeParams&) {};
    const Case cases[] = {
        {"progressive, 24 bpp", 0x112, {}, true, 400, 300, none},
        {"progressive, 8 bpp: the two-pass map", 0x101, {}, true, 400, 300, none},
        {"baseline, 8 bpp: the two-pass map after the early view", 0x101, {}, false, 400, 300, none},
        {"progressive, 8 bpp -o", 0x101, {"-o"}, true, 400, 300, [](DecodeParams& p) { p.two_pass = false; }},
        {"progressive, 8 bpp -f", 0x101, {"-f"}, true, 300, 200, fast_in_8_bits},
        {"progressive -z, 16 bpp", 0x111, {"-z"}, true, 700, 500, none},
        {"progressive -z, 8 bpp", 0x101, {"-z"}, true, 700, 500, none},
        {"progressive -l, 32 bpp", 0x120, {"-l"}, true, 900, 400, none},
        {"progressive -r2, 15 bpp", 0x110, {"-r2"}, true, 500, 500, [](DecodeParams& p) { p.scale_denom = 2; }},
        // The early pass skips the rows the reduction drops, at a scaled size too.
        {"progressive -z -r2, 24 bpp",
         0x112,
         {"-z", "-r2"},
         true,
         900,
         700,
         [](DecodeParams& p) { p.scale_denom = 2; }},
    };
    TempDir dir;
    const std::string card = write_test_card(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoMode mode = test_mode(c.mode);
        const std::vector<uint8_t> jpeg = make_file(c.progressive, c.w, c.h);
        DecodeParams params = params_for(mode.bpp);
        c.params(params);
        const Decoded picture = reference_decode(jpeg, params);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {mode_option(c.mode), "-!"});
        const ViewerRun run = view_stream(dir, jpeg, args, "", {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        ASSERT_TRUE(run.has_final);
        const bool reduced = has(c.options, "-z") || has(c.options, "-l");
        EXPECT_TRUE(same_image(expected_screen(picture, mode, reduced), run.final_screen));
        EXPECT_EQ(count_lines(run.log, "RMINT10 AX=1012"),
                  decoding_palette_loads(mode.bpp, false, params.two_pass, true));
    }
}

// Grain at every pixel: encoded at the finest quality it makes many bytes
// for its size, and so a long decode.
Picture make_grain(uint32_t w, uint32_t h)
{
    Picture picture{w, h, 3, std::vector<uint8_t>(size_t{w} * h * 3)};
    std::minstd_rand random(w * 13 + h);
    for (uint8_t& sample : picture.samples) sample = static_cast<uint8_t>(random() >> 8);
    return picture;
}

// Who gets an early view, and of which scans: a stream always, of its first
// scan as it comes; a file at hand only when its decode is long, of the
// first scans up to the first that is no quick first look (the library's
// progression: DC, the luminance's lowest frequencies, the two colours,
// then the luminance's upper frequencies). Esc after the tenth key test
// leaves the first eleven rows of the early view, or with none of the final
// picture; the long decode's Esc comes while the rest is read, after the
// early view's reading ahead and its 240 rows.
TEST(EarlyView, AStreamAndALongDecodeGetOneAShortFileDoesNot)
{
    const std::vector<uint8_t> short_decode = make_file(true, 400, 300);
    EncodeOptions finest;
    finest.progressive = true;
    finest.quality = 100;
    finest.tweak = [](jpeg_compress_struct& c) {
        for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    };
    const std::vector<uint8_t> long_decode = encode_jpeg(make_grain(1600, 1200), finest);
    struct Case {
        const char* name;
        const std::vector<uint8_t>& jpeg;
        bool stream;
        int early_scans;  // 0: no early view
        const char* keys;
        uint32_t rows;
    };
    const Case cases[] = {
        {"a short decode from a file", short_decode, false, 0, "after:10 esc", 11},
        {"the same bytes from a pipe", short_decode, true, 1, "after:10 esc", 11},
        {"a long decode from a file", long_decode, false, 4, "after:1000 esc", ALL},
    };
    TempDir dir;
    const std::string card = write_test_card(dir);
    const VideoMode mode = test_mode(0x112);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeParams early = params_for(mode.bpp);
        early.first_scan_only = c.early_scans == 1;
        early.scans_read_ahead = c.early_scans > 1 ? c.early_scans : 0;
        const RgbImage final_view = expected_screen(decode_for(c.jpeg, mode.bpp), mode, false, c.rows);
        RgbImage expected = final_view;
        if (c.early_scans > 0) {
            expected = expected_screen(reference_decode(c.jpeg, early), mode, false, c.rows);
            ASSERT_FALSE(same_image(expected, final_view)) << "the case cannot tell the views apart";
        }
        const std::vector<std::string> args = {mode_option(0x112)};
        const Env env = {{"MORVANE_CARD", card}};
        const ViewerRun run =
            c.stream ? view_stream(dir, c.jpeg, args, c.keys, env) : view_file(dir, c.jpeg, args, c.keys, env);
        EXPECT_EQ(run.result.exit_code, 255);
        EXPECT_EQ(keys_read(run.log), std::vector<int>{27});
        ASSERT_TRUE(run.has_final);
        EXPECT_TRUE(same_image(expected, run.final_screen));
    }
}

// The key-waiting tests of a decode with an early view: one after each row
// the early view draws, then one after each step of reading the rest of the
// file, then one at each step of the two-pass quantiser's look at the
// picture, then one after each row of the final pass.
TEST(EarlyView, EscWhileTheRestIsReadLeavesTheEarlyView)
{
    struct Case {
        const char* name;
        unsigned mode;
        std::vector<std::string> options;
        bool progressive;
        uint32_t w, h;
        const char* keys;
        uint32_t rows_drawn;  // of the early view, before Esc
    };
    const Case cases[] = {
        // 240 rows drawn, then the rest of the first scan and the others.
        {"progressive, 24 bpp, while the scans are read", 0x112, {}, true, 400, 300, "after:243 esc", ALL},
        {"progressive, 8 bpp, while the scans are read", 0x101, {}, true, 400, 300, "after:243 esc", ALL},
        {"progressive, 24 bpp, during the early view", 0x112, {}, true, 400, 300, "after:10 esc", 11},
        // 300 rows pass through the reduction, then the other scans.
        {"progressive -z, 16 bpp, while the scans are read", 0x111, {"-z"}, true, 400, 300, "after:303 esc", ALL},
        // About 238 rows kept, one in 17: the library skips whole rows of
        // blocks between them, with a key test after each skip.
        {"progressive -z, 24 bpp, rows of blocks skipped whole", 0x112, {"-z"}, true, 320, 4000, "after:600 esc", ALL},
        // All 200 rows drawn with the file read, the end marker read, then
        // the quantiser's first pass.
        {"baseline, 8 bpp, while the two-pass quantiser reads", 0x101, {}, false, 300, 200, "after:206 esc", ALL},
    };
    TempDir dir;
    const std::string card = write_test_card(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoMode mode = test_mode(c.mode);
        const std::vector<uint8_t> jpeg = make_file(c.progressive, c.w, c.h);
        DecodeParams early = params_for(mode.bpp);
        early.two_pass = false;
        early.dither = JDITHER_ORDERED;
        early.first_scan_only = true;
        const bool reduced = has(c.options, "-z");
        const RgbImage early_view = expected_screen(reference_decode(jpeg, early), mode, reduced, c.rows_drawn);
        const RgbImage final_view = expected_screen(decode_for(jpeg, mode.bpp), mode, reduced);
        ASSERT_FALSE(same_image(early_view, final_view)) << "the case cannot tell the views apart";
        std::vector<std::string> args = c.options;
        args.push_back(mode_option(c.mode));
        const ViewerRun run = view_stream(dir, jpeg, args, c.keys, {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 255);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(keys_read(run.log), std::vector<int>{27});
        ASSERT_TRUE(run.has_final);
        EXPECT_TRUE(same_image(early_view, run.final_screen));
    }
}

// The row of `image` at `y`.
std::vector<uint8_t> image_row(const RgbImage& image, uint32_t y)
{
    const auto start = image.rgb.begin() + static_cast<long>(y) * image.width * 3;
    return std::vector<uint8_t>(start, start + image.width * 3);
}

// In an 8-bit mode the final colour map replaces the early view's: from
// then on, wherever the final pass is stopped, each row of the screen is the
// early view in its own colours, the final picture, or blank; never the
// early view's colour numbers read through the final map.
TEST(EarlyView, AFinalPassStoppedShowsNoFalseColours)
{
    const std::vector<uint8_t> jpeg = make_file(true, 400, 300);
    TempDir dir;
    const std::string card = write_test_card(dir);
    const VideoMode mode = test_mode(0x101);
    DecodeParams early = params_for(mode.bpp);
    early.two_pass = false;
    early.dither = JDITHER_ORDERED;
    early.first_scan_only = true;
    const Decoded final_picture = decode_for(jpeg, mode.bpp);
    const RgbImage views[] = {
        expected_screen(reference_decode(jpeg, early), mode, false), expected_screen(final_picture, mode, false),
        expected_screen(final_picture, mode, false, 0),  // blank, through the final map
    };
    ASSERT_FALSE(same_image(views[0], views[1])) << "the case cannot tell the views apart";
    // With -c the screen is blanked by the BIOS's mode set instead.
    for (const char* clear : {"-m101", "-c"}) {
        SCOPED_TRACE(clear);
        const auto stopped_at = [&](uint32_t tests) {
            return view_stream(dir, jpeg, {"-m101", clear, "-!"}, "after:" + std::to_string(tests) + " esc",
                               {{"MORVANE_CARD", card}});
        };
        // The key-waiting tests of the whole decode: from this count on, Esc
        // comes only after it.
        uint32_t low = 0, high = 100000;
        ASSERT_EQ(stopped_at(high).result.exit_code, 0);
        while (high - low > 1) {
            const uint32_t middle = low + (high - low) / 2;
            (stopped_at(middle).result.exit_code == 0 ? high : low) = middle;
        }
        // The final pass's 300 rows end the decode; stop before, at and during it.
        for (const uint32_t before_end : {310u, 301u, 300u, 299u, 200u, 120u, 62u, 61u, 1u}) {
            SCOPED_TRACE(testing::Message() << "Esc after test " << high - before_end);
            const ViewerRun run = stopped_at(high - before_end);
            EXPECT_EQ(run.result.exit_code, 255);
            ASSERT_TRUE(run.has_final);
            for (uint32_t y = 0; y < mode.height; ++y) {
                const std::vector<uint8_t> row = image_row(run.final_screen, y);
                const bool known = std::any_of(std::begin(views), std::end(views),
                                               [&](const RgbImage& view) { return image_row(view, y) == row; });
                if (!known) {
                    ADD_FAILURE() << "row " << y << " is neither the early view, the final picture nor blank";
                    break;
                }
            }
        }
    }
}

TEST(EarlyView, OtherKeysWhileTheRestIsReadAreSwallowed)
{
    const std::vector<uint8_t> jpeg = make_file(true, 400, 300);
    TempDir dir;
    const std::string card = write_test_card(dir);
    const ViewerRun run =
        view_stream(dir, jpeg, {"-m112", "-!"}, "after:243 x after:2 enter", {{"MORVANE_CARD", card}});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(keys_read(run.log), (std::vector<int>{'x', 13}));
    ASSERT_TRUE(run.has_final);
    EXPECT_TRUE(same_image(expected_screen(decode_for(jpeg, 24), test_mode(0x112), false), run.final_screen));
}

}  // namespace
