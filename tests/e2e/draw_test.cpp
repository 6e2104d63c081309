// Decoding and drawing in every depth: baseline, progressive and grey files,
// pictures smaller than, as large as and larger than the screen, each
// compared pixel for pixel with the screen model of libjpeg's own decode.

#include <gtest/gtest.h>

#include "support/viewer.h"

using namespace support;

namespace {

// Checks the viewer's drawing against libjpeg itself. A test makes a JPEG of a given kind and
// size, decodes it with the settings that the viewer's options should lead to, runs the viewer on
// the same bytes and compares its final screen with the model of that decode.
// `expect_drawn_as_model` does the run and the comparison for the tests whose decode must succeed;
// the JPEGMEM test has its own, since there a fatal error can be the right result. Settings start
// from `params_for` the screen's depth and are then changed to match the options, so an option and
// its change must be kept in step.
enum class Kind { baseline, progressive, grey, grey_progressive };

const char* kind_name(Kind k)
{
    // There is no default label, so that a compiler with switch warnings on can point out a kind
    // added without a name.
    switch (k) {
    case Kind::baseline: return "baseline";
    case Kind::progressive: return "progressive";
    case Kind::grey: return "grey";
    case Kind::grey_progressive: return "grey progressive";
    }
    // Reached only by a value outside the enumerators; without it the function could run off its
    // end.
    return "?";
}

// The third argument comes from the size, so the same kind and size are built from the same values
// in each run: a 283 x 197 photo gets 283 * 17 + 197 = 5008.
std::vector<uint8_t> make_file(Kind kind, uint32_t w, uint32_t h)
{
    EncodeOptions options;
    // Being progressive and being grey are independent: the grey progressive kind sets this option
    // and still takes the grey branch below.
    options.progressive = kind == Kind::progressive || kind == Kind::grey_progressive;
    if (kind == Kind::grey || kind == Kind::grey_progressive) return encode_jpeg(make_grey(w, h, w * 31 + h), options);
    return encode_jpeg(make_photo(w, h, w * 17 + h), options);
}

struct ModeCase {
    const char* name;
    unsigned mode;
    std::vector<std::string> options;
    // Goes to the screen model alone, not to the decode: -s changes the order of the colours on
    // the screen, while the reference picture stays the same.
    bool swap = false;
    // The decoder's side of `options`; null means that the defaults for the depth hold. It is a
    // plain function pointer, so the lambdas in the tables cannot capture anything.
    void (*params)(DecodeParams&) = nullptr;
};

// Runs the viewer on `jpeg` with `args`, ending once the picture is drawn
// (-!), and expects the screen the model makes of the reference decode.
void expect_drawn_as_model(const TempDir& dir, const std::vector<uint8_t>& jpeg, std::vector<std::string> args,
                           const Env& env, const Decoded& picture, const VideoMode& video, bool swap = false)
{
    // The name is the same for each call, so a shared directory holds one picture at a time and
    // the file must be written before the run.
    const std::string file = dir.file("picture.jpg");
    write_file(file, jpeg);
    // `args` is the function's own copy, so the caller's list does not grow.
    args.insert(args.end(), {"-!", file});
    const ViewerRun run = run_viewer(dir, args, env);
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "");
    // Leaves this helper only; the calling loop goes on with its next case.
    ASSERT_TRUE(run.has_final);
    EXPECT_TRUE(same_image(model_screen(picture, video, swap), run.final_screen));
}

// Sixteen mode rows, three kinds and four sizes make 192 runs. The -o -d2 row changes nothing but
// `two_pass`, so it expects -d2 to mean the dithering that `params_for` already gives.
TEST(Drawing, EveryDepthEveryKindEverySize)
{
    // clang-format off
    const ModeCase modes[] = {
        {"8 bpp two-pass", 0x101, {}},
        {"8 bpp -o", 0x101, {"-o"}, false, [](DecodeParams& p) { p.two_pass = false; }},
        {"8 bpp -f", 0x101, {"-f"}, false, fast_in_8_bits},
        {"8 bpp -d0", 0x101, {"-d0"}, false, [](DecodeParams& p) { p.dither = JDITHER_NONE; }},
        {"8 bpp -o -d1", 0x101, {"-o", "-d1"}, false,
         [](DecodeParams& p) { p.two_pass = false; p.dither = JDITHER_ORDERED; }},
        {"8 bpp -o -d2", 0x101, {"-o", "-d2"}, false, [](DecodeParams& p) { p.two_pass = false; }},
        {"15 bpp", 0x110, {}},
        {"16 bpp", 0x111, {}},
        {"24 bpp", 0x112, {}},
        {"24 bpp -s", 0x112, {"-s"}, true},
        {"32 bpp", 0x120, {}},
        {"32 bpp -s", 0x120, {"-s"}, true},
        {"24 bpp red-first", 0x121, {}},
        {"24 bpp red-first -s", 0x121, {"-s"}, true},
        {"32 bpp red-first", 0x122, {}},
        {"24 bpp with 4 KB banks", 0x130, {}},
    };
    // clang-format on
    const Kind kinds[] = {Kind::baseline, Kind::progressive, Kind::grey};
    TempDir dir;
    const std::string card = write_test_card(dir);
    for (const ModeCase& m : modes) {
        const VideoMode video = test_mode(m.mode);
        struct Size {
            const char* name;
            uint32_t w, h;
        };
        // In a 640 x 480 mode these are 401 x 301, 640 x 480, 717 x 533 and 680 x 239. The product
        // is taken before the division, as 5 / 8 alone would be 0 in integers. The last size
        // overflows the width while leaving rows of the screen unfilled.
        const Size sizes[] = {
            {"smaller", video.width * 5 / 8 + 1, video.height * 5 / 8 + 1},
            {"equal", video.width, video.height},
            {"larger", video.width + 77, video.height + 53},
            {"wider but shorter", video.width + 40, video.height / 2 - 1},
        };
        for (const Kind kind : kinds) {
            for (const Size& size : sizes) {
                SCOPED_TRACE(std::string(m.name) + ", " + kind_name(kind) + ", " + size.name);
                const std::vector<uint8_t> jpeg = make_file(kind, size.w, size.h);
                // The defaults must come first: the row's function changes single fields and
                // relies on the others being set.
                DecodeParams params = params_for(video.bpp);
                if (m.params) m.params(params);
                const Decoded picture = reference_decode(jpeg, params);
                ASSERT_EQ(picture.fatal, "");
                std::vector<std::string> args = m.options;
                args.push_back(mode_option(m.mode));
                expect_drawn_as_model(dir, jpeg, args, {{"MORVANE_CARD", card}}, picture, video, m.swap);
            }
        }
    }
}

// The built-in card: 640 x 480 modes with 16M and 256 colours.
TEST(Drawing, DefaultCard)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // Written out in the table because `test_mode` describes the test card, which these runs
        // do not use. It has to agree with the -m option beside it, or with 112h where none is
        // given.
        VideoMode mode;
        Kind kind;
        uint32_t w, h;
    };
    const Case cases[] = {
        {"default mode 112h, equal size", {}, {640, 480, 24, false}, Kind::baseline, 640, 480},
        {"default mode 112h, larger", {}, {640, 480, 24, false}, Kind::progressive, 700, 500},
        {"mode 101h, smaller", {"-m101"}, {640, 480, 8, false}, Kind::baseline, 333, 211},
        {"mode 111h, grey", {"-m111"}, {640, 480, 16, false}, Kind::grey, 640, 480},
        {"mode 110h", {"-m110"}, {640, 480, 15, false}, Kind::baseline, 500, 400},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> jpeg = make_file(c.kind, c.w, c.h);
        const Decoded picture = reference_decode(jpeg, params_for(c.mode.bpp));
        expect_drawn_as_model(dir, jpeg, c.options, {}, picture, c.mode);
    }
}

// Decoder settings on the files that show them best.
TEST(Drawing, DecoderSettings)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        unsigned mode;
        Kind kind;
        // Set in all the rows here, so it is called below without the null check that `ModeCase`
        // needs.
        void (*params)(DecodeParams&);
    };
    // clang-format off
    const Case cases[] = {
        {"-r3 progressive", {"-r3"}, 0x112, Kind::progressive,
         [](DecodeParams& p) { p.scale_denom = 3; }},
        {"-r3 grey in 8 bpp", {"-r3"}, 0x101, Kind::grey, [](DecodeParams& p) { p.scale_denom = 3; }},
        {"-q0", {"-q0"}, 0x120, Kind::baseline, [](DecodeParams& p) { p.dct = JDCT_IFAST; }},
        {"-q2", {"-q2"}, 0x111, Kind::progressive, [](DecodeParams& p) { p.dct = JDCT_FLOAT; }},
        {"-g on a grey file", {"-g"}, 0x112, Kind::grey, [](DecodeParams& p) { p.grey = true; }},
        {"grey progressive in 8 bpp -f", {"-f"}, 0x101, Kind::grey_progressive, fast_in_8_bits},
    };
    // clang-format on
    TempDir dir;
    const std::string card = write_test_card(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoMode video = test_mode(c.mode);
        // Neither side is a multiple of 8 (283 = 35 * 8 + 3, 197 = 24 * 8 + 5), so the blocks at
        // the right and lower edges are only partly picture.
        const std::vector<uint8_t> jpeg = make_file(c.kind, 283, 197);
        DecodeParams params = params_for(video.bpp);
        c.params(params);
        const Decoded picture = reference_decode(jpeg, params);
        ASSERT_EQ(picture.fatal, "");
        std::vector<std::string> args = c.options;
        args.push_back(mode_option(c.mode));
        expect_drawn_as_model(dir, jpeg, args, {{"MORVANE_CARD", card}}, picture, video);
    }
}

// The store and the decoder's whole-picture buffers are large blocks, which
// the emulated PC commits ahead of their writers unless switched off: the
// screen is the same either way.
TEST(Drawing, SameWithAndWithoutCommittingAhead)
{
    TempDir dir;
    // Matches the built-in card's default mode, as the runs below name neither a card nor a mode.
    const VideoMode video{640, 480, 24, false};
    const Kind kinds[] = {Kind::baseline, Kind::progressive};
    for (const Kind kind : kinds) {
        const std::vector<uint8_t> jpeg = make_file(kind, 1300, 900);  // a 3.5 MB store
        // Decoded once per kind, outside the inner loop: both settings are held to the same model,
        // which makes their screens equal to each other as well.
        const Decoded picture = reference_decode(jpeg, params_for(video.bpp));
        for (const char* commit : {"on", "off"}) {
            SCOPED_TRACE(std::string(kind_name(kind)) + ", committing ahead " + commit);
            expect_drawn_as_model(dir, jpeg, {}, {{"MORVANE_COMMIT_AHEAD", commit}}, picture, video);
        }
    }
}

// JPEGMEM is the library's own memory limit: the viewer's decode must end as
// libjpeg's does under the same limit.
TEST(Drawing, JpegMemReachesTheLibrary)
{
    struct Case {
        const char* name;
        // libjpeg reads the number as thousands of bytes, or as millions with an m behind it, so
        // "1" is 1000 bytes and "1m" is 1,000,000.
        const char* jpegmem;
        Kind kind;
        unsigned mode;
    };
    const Case cases[] = {
        {"JPEGMEM=1, progressive", "1", Kind::progressive, 0x112},
        {"JPEGMEM=1, 8 bpp two-pass", "1", Kind::baseline, 0x101},
        {"JPEGMEM=1m, progressive", "1m", Kind::progressive, 0x112},
    };
    TempDir dir;
    const std::string card = write_test_card(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoMode video = test_mode(c.mode);
        const std::vector<uint8_t> jpeg = make_file(c.kind, 300, 200);
        DecodeParams params = params_for(video.bpp);
        // Must be set before the reference decode, so that it works under the same limit as the
        // viewer.
        params.jpegmem = c.jpegmem;
        const Decoded picture = reference_decode(jpeg, params);
        const std::string file = dir.file("picture.jpg");
        write_file(file, jpeg);
        const ViewerRun run =
            run_viewer(dir, {mode_option(c.mode), "-!", file}, {{"MORVANE_CARD", card}, {"JPEGMEM", c.jpegmem}});
        // The reference decides which end is right, so the table does not have to say which limits
        // are too small for the library.
        if (!picture.fatal.empty()) {
            EXPECT_EQ(run.result.exit_code, 255);
            EXPECT_EQ(run.result.err, picture.fatal + "\n");
        } else {
            EXPECT_EQ(run.result.exit_code, picture.warnings > 0 ? 2 : 0);
            ASSERT_TRUE(run.has_final);
            EXPECT_TRUE(same_image(model_screen(picture, video), run.final_screen));
        }
    }
}

}  // namespace
