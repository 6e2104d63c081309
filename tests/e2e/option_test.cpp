// Command-line options as a user sees their effect: the decoded picture on
// the screen (final snapshot, taken when text mode comes back) must be the
// one libjpeg gives with the parameters each option stands for.

#include <functional>

#include <gtest/gtest.h>

#include "support/viewer.h"

using namespace support;

namespace {

// Cases fill the fields by position, so the trailing flags must be given in declaration order. The
// row for -s passes one true after no_change, which sets swap and leaves the other three at their
// defaults.
struct OptionCase {
    const char* name;
    std::vector<std::string> options;
    unsigned mode;
    // Applied on top of params_for(mode.bpp), so a case states only what differs from the defaults
    // for its pixel depth.
    std::function<void(DecodeParams&)> params;  // the decoder settings the options stand for
    // Affects the modelled screen, not the reference decode: it is handed to the model together
    // with the decoded picture.
    bool swap = false;
    // Chooses model_reduced_screen for the expectation. It is also set for -z with a picture that
    // fits, where the reduced model has to equal the plain one.
    bool reduced = false;
    bool large_picture = false;
    // Checked in both directions: true requires the expected screen to differ from the default
    // one, false requires the two to be identical.
    bool changes_picture = true;  // the settings give a different screen than the defaults
};

// For options that act on the screen rather than on the decoder, and for those that end up at the
// default settings.
void no_change(DecodeParams&) {}

// Fallback cases put a working option first so that falling back can be told from being ignored.
// With -q0 -q7, an ignored -q7 would leave JDCT_IFAST in force, and the -q0 case shows that this
// gives a different screen from the defaults.
TEST(Options, EachOptionReachesTheDecodeOrTheScreen)
{
    // clang-format off
    const OptionCase cases[] = {
        {"-g", {"-g"}, 0x112, [](DecodeParams& p) { p.grey = true; }},
        {"-gray acts as -g", {"-gray"}, 0x112, [](DecodeParams& p) { p.grey = true; }},
        {"-g in 8 bpp", {"-g"}, 0x101, [](DecodeParams& p) { p.grey = true; }},
        {"-n", {"-n"}, 0x112, [](DecodeParams& p) { p.fancy_upsampling = false; }},
        {"-q0", {"-q0"}, 0x112, [](DecodeParams& p) { p.dct = JDCT_IFAST; }},
        {"-q2", {"-q2"}, 0x112, [](DecodeParams& p) { p.dct = JDCT_FLOAT; }},
        {"-q1", {"-q1"}, 0x112, no_change, false, false, false, false},
        {"-q7 falls back to 1", {"-q0", "-q7"}, 0x112, no_change, false, false, false, false},
        {"-o", {"-o"}, 0x101, [](DecodeParams& p) { p.two_pass = false; }},
        {"-o in 24 bpp", {"-o"}, 0x112, no_change, false, false, false, false},
        {"-d0", {"-d0"}, 0x101, [](DecodeParams& p) { p.dither = JDITHER_NONE; }},
        {"-d1 one-pass", {"-d1", "-o"}, 0x101,
         [](DecodeParams& p) { p.dither = JDITHER_ORDERED; p.two_pass = false; }},
        {"-d3 falls back to 2", {"-d0", "-d3"}, 0x101, no_change, false, false, false, false},
        {"bare -d gives 2", {"-d0", "-d"}, 0x101, no_change, false, false, false, false},
        {"-f in 8 bpp", {"-f"}, 0x101, fast_in_8_bits},
        {"-f wins over -d2 -q2", {"-f", "-d2", "-q2"}, 0x101, fast_in_8_bits},
        {"-f in 24 bpp", {"-f"}, 0x112,
         [](DecodeParams& p) { p.dct = JDCT_IFAST; p.fancy_upsampling = false; }},
        {"-r2", {"-r2"}, 0x112, [](DecodeParams& p) { p.scale_denom = 2; }},
        {"-r3", {"-r3"}, 0x112, [](DecodeParams& p) { p.scale_denom = 3; }},
        {"-r8", {"-r8"}, 0x112, [](DecodeParams& p) { p.scale_denom = 8; }},
        {"-r12 gives 1", {"-r2", "-r12"}, 0x112, no_change, false, false, false, false},
        {"-r9 gives 1", {"-r9"}, 0x112, no_change, false, false, false, false},
        {"-r0 gives 1", {"-r0"}, 0x112, no_change, false, false, false, false},
        {"bare -r gives 1", {"-r4", "-r"}, 0x112, no_change, false, false, false, false},
        {"-s", {"-s"}, 0x112, no_change, true},
        {"-s in 32 bpp", {"-s"}, 0x120, no_change, true},
        {"-s plays no part in 16 bpp", {"-s"}, 0x111, no_change, false, false, false, false},
        {"-c", {"-c"}, 0x112, no_change, false, false, false, false},
        {"-G and -x are ignored", {"-G", "-x"}, 0x112, no_change, false, false, false, false},
        {"-z", {"-z"}, 0x112, no_change, false, true, true},
        {"-l", {"-l"}, 0x112, no_change, false, true, true},
        {"-z in 8 bpp", {"-z"}, 0x101, no_change, false, true, true},
        {"-z with a picture that fits", {"-z"}, 0x112, no_change, false, true, false, false},
    };
    // clang-format on
    TempDir dir;
    const std::string card = write_test_card(dir);
    // In mode 112h the test card's screen is 320 x 240: 200 x 150 fits whole, while 480 x 360
    // exceeds it both ways, so the -z and -l cases have something to reduce.
    const std::vector<uint8_t> small = encode_jpeg(make_photo(200, 150, 11));
    const std::vector<uint8_t> large = encode_jpeg(make_photo(480, 360, 12));
    const std::string small_file = dir.file("small.jpg");
    const std::string large_file = dir.file("large.jpg");
    write_file(small_file, small);
    write_file(large_file, large);

    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoMode mode = test_mode(c.mode);
        const std::vector<uint8_t>& jpeg = c.large_picture ? large : small;
        DecodeParams params = params_for(mode.bpp);
        // Must be computed before c.params edits params in place, because it is the default screen
        // that the expected one is compared with.
        const RgbImage plain = model_screen(reference_decode(jpeg, params), mode);
        c.params(params);
        const Decoded picture = reference_decode(jpeg, params);
        // A reference decode that failed would give a meaningless expectation, so the test stops
        // here.
        ASSERT_EQ(picture.fatal, "");
        const RgbImage expected =
            c.reduced ? model_reduced_screen(picture, mode, c.swap) : model_screen(picture, mode, c.swap);
        // A case whose options should change the screen must be able to tell.
        ASSERT_EQ(!same_image(plain, expected), c.changes_picture);

        std::vector<std::string> args = c.options;
        // Modes not named here become -m112. A case in another mode needs its own branch, or the
        // viewer would run in 112h while the expectation is modelled for c.mode.
        args.push_back("-m" + std::string(c.mode == 0x101   ? "101"
                                          : c.mode == 0x111 ? "111"
                                          : c.mode == 0x120 ? "120"
                                                            : "112"));
        // Ends the run without the key loop, so these cases need no key script.
        args.push_back("-!");
        args.push_back(c.large_picture ? large_file : small_file);
        const ViewerRun run = run_viewer(dir, args, {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        // Asserted rather than expected, since the comparison below needs a final snapshot to work
        // on.
        ASSERT_TRUE(run.has_final);
        EXPECT_TRUE(same_image(expected, run.final_screen));
    }
}

// The software clear zeroes each of the screen's banks right after the mode
// set; with -c the mode set alone clears, so no bank is selected before the
// palette is loaded at the start of the picture.
TEST(Options, HardwareClearLeavesTheBanksAlone)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // Bank-select calls (AX=4F05) expected between the mode set and the first palette load. A
        // frame in 112h takes 230400 bytes; three banks of 65536 hold 196608, so a fourth is
        // needed.
        long banks_cleared;
    };
    const Case cases[] = {
        {"software clear", {}, 4},  // 320 x 240 x 3 bytes in 64 KB banks
        {"-c", {"-c"}, 0},
    };
    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::string file = dir.file("photo.jpg");
    write_file(file, encode_jpeg(make_photo(100, 80)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-m112", "-!", file});
        const ViewerRun run = run_viewer(dir, args, {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        const long set = find_line(run.log, vbe_set_line(0x112));
        ASSERT_GE(set, 0);
        // The search starts at the mode set, so a palette load logged earlier is not picked up.
        const long palette = find_line(run.log, "RMINT10 AX=1012", set);
        ASSERT_GT(palette, set);
        // Holds the log lines strictly between the two calls. The asserts above guarantee palette
        // > set, which keeps this iterator range valid.
        std::vector<std::string> between(run.log.begin() + set + 1, run.log.begin() + palette);
        // Has to stop the test on a mismatch, because the loop below expects to find exactly this
        // many lines.
        ASSERT_EQ(count_lines(between, "INT10 AX=4F05"), c.banks_cleared);
        // Checks the order as well as the number: the first remaining bank call must carry bank b
        // in DX, so the calls have to go 0, 1, 2, 3.
        for (long b = 0; b < c.banks_cleared; ++b) {
            const long line = find_line(between, "INT10 AX=4F05");
            ASSERT_GE(line, 0);
            char dx[32];
            // Four hex digits match the form of the log's register values; bank 3 becomes DX=0003.
            std::snprintf(dx, sizeof dx, "DX=%04lX", b);
            EXPECT_NE(between[line].find(dx), std::string::npos) << between[line];
            // Removing the checked line makes the next find_line return the following bank call.
            between.erase(between.begin() + line);
        }
    }
}

// Both runs must exit with 0 and leave the same final screen; what separates them is the evidence
// of key reading in the snapshots and the log.
TEST(Options, SkipKeyLoopEndsWithoutReadingKeys)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool reads_keys;
    };
    const Case cases[] = {
        {"-!", {"-!"}, false},
        {"without -!", {}, true},
    };
    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::string file = dir.file("photo.jpg");
    const std::vector<uint8_t> jpeg = encode_jpeg(make_photo(100, 80));
    write_file(file, jpeg);
    // One expectation serves both cases, as -! must not alter the decoded picture.
    const RgbImage expected = model_screen(reference_decode(jpeg), test_mode(0x112));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-m112", file});
        const ViewerRun run = run_viewer(dir, args, {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        // Comparing two booleans tests both directions: snapshots must exist when keys are read
        // and must be absent with -!.
        EXPECT_EQ(!run.snapshots.empty(), c.reads_keys);
        EXPECT_EQ(count_lines(run.log, "KEY ") > 0, c.reads_keys);
        ASSERT_TRUE(run.has_final);
        EXPECT_TRUE(same_image(expected, run.final_screen));
    }
}

TEST(Options, FileNameChoice)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::vector<uint8_t> first = encode_jpeg(make_photo(100, 80, 21));
    // Differs from the first picture in size and in being grey, so showing the wrong file cannot
    // pass the screen comparison.
    const std::vector<uint8_t> second = encode_jpeg(make_grey(140, 60, 22));
    const std::string a = dir.file("a.jpg"), b = dir.file("b.jpg");
    write_file(a, first);
    write_file(b, second);
    const RgbImage shows_a = model_screen(reference_decode(first), test_mode(0x112));
    const RgbImage shows_b = model_screen(reference_decode(second), test_mode(0x112));
    struct Case {
        const char* name;
        std::vector<std::string> files;
        // A reference to shows_a or shows_b, which are declared before the table and so outlive
        // it.
        const RgbImage& expected;
    };
    // The file missing.jpg is not created in the temporary folder. Exit code 0 and an empty
    // standard error are what show that its name was passed over.
    const Case cases[] = {
        {"the last name wins", {a, b}, shows_b},
        {"the last name wins, other order", {b, a}, shows_a},
        {"an earlier missing name is never opened", {dir.file("missing.jpg"), a}, shows_a},
        {"a lone dash before is ignored", {"-", b}, shows_b},
        {"a lone dash after is ignored", {b, "-"}, shows_b},
        {"options between names", {a, "-!", b}, shows_b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode and -! come before the names, so the case with options between names gives -! a
        // second time, now after a file name.
        std::vector<std::string> args{"-m112", "-!"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const ViewerRun run = run_viewer(dir, args, {{"MORVANE_CARD", card}});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        ASSERT_TRUE(run.has_final);
        EXPECT_TRUE(same_image(c.expected, run.final_screen));
    }
}

}  // namespace
