// Decoder failures and interruptions as the user meets them: files that are
// not JPEG streams, empty, cut short, damaged, or in a colour space the
// viewer cannot show; memory failures of the picture store; Esc and other
// keys while the picture is being decoded.

#include <gtest/gtest.h>

#include "support/viewer.h"

using namespace support;

namespace {

// Index of the first marker FF `code` at or after `from`, or 0 if none.
size_t find_marker(const std::vector<uint8_t>& jpeg, uint8_t code, size_t from = 2)
{
    // Starting at 2 steps over the start-of-image marker, which leaves 0 free to mean "none";
    // callers test for it before they index. The bound i + 1 keeps the second byte of the pair
    // inside the vector. This is a plain byte scan that does not follow segment lengths.
    for (size_t i = from; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
    return 0;
}

std::vector<uint8_t> truncated(const std::vector<uint8_t>& jpeg, size_t percent)
{
    // Multiplies before dividing, so the percentage is not lost to integer division: 60 percent of
    // 1999 bytes is 119940 / 100 = 1199 bytes kept.
    return std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * percent / 100);
}

// Garbage in front of the first `count` restart markers: one corrupt-data
// warning each.
std::vector<uint8_t> with_garbage_before_restarts(std::vector<uint8_t> jpeg, int count)
{
    // The search begins at the start of scan because restart markers stand in the entropy-coded
    // data, where a data byte FF is followed by a stuffed 00 and so cannot look like FF D0 to FF
    // D7.
    size_t at = find_marker(jpeg, 0xDA);
    for (int n = 0; n < count; ++n) {
        size_t rst = 0;
        for (size_t i = at + 2; i + 1 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) {
                rst = i;
                break;
            }
        // With fewer markers than `count` the loop ends early, and the caller gets as many damaged
        // places as there were markers.
        if (rst == 0) break;
        const uint8_t garbage[] = {0x11, 0x22, 0x33, 0x44, 0x55};
        jpeg.insert(jpeg.begin() + static_cast<long>(rst), std::begin(garbage), std::end(garbage));
        // The insertion moved the marker up by five bytes, and the search must resume behind it or
        // it would find the same one again. With rst = 100 the garbage fills 100 to 104, the
        // marker sits at 105 and 106, and `at` becomes 107.
        at = rst + sizeof garbage + 2;
    }
    return jpeg;
}

const std::string card_env_name = "MORVANE_CARD";

// A fresh directory for each case, with its own card and picture. The member order matters: card
// and file are initialised from dir, so dir has to be declared first.
struct Fixture {
    TempDir dir;
    std::string card = write_test_card(dir);
    std::string file = dir.file("picture.jpg");

    // Writes the bytes, puts the file name behind the options and adds the card to the case's
    // variables. args and env are taken by value, so a case table can be passed in without being
    // changed.
    ViewerRun run(const std::vector<uint8_t>& bytes, std::vector<std::string> args, Env env = {})
    {
        write_file(file, bytes);
        args.push_back(file);
        env.emplace_back(card_env_name, card);
        return run_viewer(dir, args, env);
    }
};

// For runs that fail only after the mode switch. The first check keeps the second from being
// satisfied by a run that never left text mode.
void expect_text_mode_back(const ViewerRun& run)
{
    EXPECT_GE(find_line(run.log, vbe_set_line(0x112)), 0) << "graphics were never entered";
    EXPECT_GE(find_text_restore(run.log), 0) << "text mode was not restored";
}

// A fatal error gives exit code 255 and exactly one line on stderr. The decoder starts after the
// mode switch, so even an empty file must show graphics entered and left again.
TEST(Failures, FatalDecoderErrors)
{
    const std::vector<uint8_t> png_start = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    const std::vector<uint8_t> cmyk = encode_jpeg(make_cmyk(80, 60));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // The PNG is reported by its first two bytes, 0x89 and 'P' = 0x50. Code 1003 lies outside the
    // library's own message table, so the library words it as a bogus code.
    const Case cases[] = {
        {"not a JPEG", png_start, "Not a JPEG file: starts with 0x89 0x50\n"},
        {"empty file", {}, "Empty input file\n"},
        {"CMYK in 24 bpp", cmyk, "Bogus message code 1003\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const ViewerRun run = f.run(c.bytes, {"-m112", "-!"});
        EXPECT_EQ(run.result.exit_code, 255);
        EXPECT_EQ(run.result.err, c.message);
        EXPECT_EQ(run.result.out, "");
        expect_text_mode_back(run);
    }
}

TEST(Failures, TruncatedFileShowsTheDecodedPart)
{
    struct Case {
        const char* name;
        bool progressive;
        bool skip_key_loop;
    };
    const Case cases[] = {
        {"baseline, -!", false, true},
        {"baseline, key loop", false, false},
        {"progressive, -!", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeOptions options;
        options.progressive = c.progressive;
        const std::vector<uint8_t> cut = truncated(encode_jpeg(make_photo(200, 150, 5), options), 60);
        // The reference decode runs first to prove that the cut file gives one warning and no
        // fatal error; otherwise exit code 2 below would be the wrong expectation.
        const Decoded picture = reference_decode(cut);
        ASSERT_EQ(picture.fatal, "");
        ASSERT_EQ(picture.messages, std::vector<std::string>{"Premature end of JPEG file"});
        Fixture f;
        std::vector<std::string> args{"-m112"};
        if (c.skip_key_loop) args.push_back("-!");
        const ViewerRun run = f.run(cut, args);
        EXPECT_EQ(run.result.exit_code, 2);
        EXPECT_EQ(run.result.err, "Premature end of JPEG file\n");
        // No keys are scripted, so a KEY line can come only from the key loop, which reads once
        // the picture is shown; with -! there must be none.
        EXPECT_EQ(count_lines(run.log, "KEY ") > 0, !c.skip_key_loop) << "the key loop";
        ASSERT_TRUE(run.has_final);
        EXPECT_TRUE(same_image(model_screen(picture, test_mode(0x112)), run.final_screen));
    }
}

TEST(Failures, OnlyTheFirstCorruptDataWarningIsPrinted)
{
    EncodeOptions options;
    // Restart markers have to be in the stream for the helper to find places for its garbage.
    options.restart_rows = 1;
    const std::vector<uint8_t> damaged = with_garbage_before_restarts(encode_jpeg(make_photo(160, 120, 9), options), 4);
    const Decoded picture = reference_decode(damaged);
    ASSERT_EQ(picture.fatal, "");
    // The library counts every warning but hands on only the first text, so the count and the
    // number of messages must differ for this test to mean anything.
    ASSERT_GE(picture.warnings, 2) << "the file must give several warnings";
    ASSERT_EQ(picture.messages.size(), 1u);
    Fixture f;
    const ViewerRun run = f.run(damaged, {"-m112", "-!"});
    EXPECT_EQ(run.result.exit_code, 2);
    EXPECT_EQ(run.result.err, picture.messages[0] + "\n");
    ASSERT_TRUE(run.has_final);
    EXPECT_TRUE(same_image(model_screen(picture, test_mode(0x112)), run.final_screen));
}

TEST(Failures, WarningThenFatalErrorBothPrintedInOrder)
{
    std::vector<uint8_t> jpeg = encode_jpeg(make_photo(64, 48));
    const size_t sof = find_marker(jpeg, 0xC0);
    ASSERT_GT(sof, 0u);
    // Counted from the FF of the frame header: two marker bytes, two length bytes, then the
    // precision at offset 4. This edit comes before the insertion below, which can shift the frame
    // header and make `sof` stale.
    jpeg[sof + 4] = 12;  // sample precision this library build cannot decode
    const size_t dqt = find_marker(jpeg, 0xDB);
    ASSERT_GT(dqt, 0u);
    const uint8_t garbage[] = {0x01, 0x02, 0x03};
    // Stray bytes in front of the quantisation table draw a warning that the decoder survives, so
    // it goes on to meet the bad precision.
    jpeg.insert(jpeg.begin() + static_cast<long>(dqt), std::begin(garbage), std::end(garbage));
    const Decoded reference = reference_decode(jpeg);
    ASSERT_EQ(reference.messages.size(), 2u);
    ASSERT_NE(reference.fatal, "");
    Fixture f;
    const ViewerRun run = f.run(jpeg, {"-m112", "-!"});
    EXPECT_EQ(run.result.exit_code, 255);
    EXPECT_EQ(run.result.err, reference.messages[0] + "\n" + reference.messages[1] + "\n");
    expect_text_mode_back(run);
}

TEST(Failures, PictureStoreMemory)
{
    // A header claiming 65500 x 65500 pixels: the store would need about 12 GB.
    std::vector<uint8_t> huge = encode_jpeg(make_photo(16, 16));
    const size_t sof = find_marker(huge, 0xC0);
    ASSERT_GT(sof, 0u);
    // Height is at offset 5 and width at offset 7 of the frame header, both high byte first:
    // 0xFFDC = 65500.
    for (size_t i : {sof + 5, sof + 7}) {
        huge[i] = 0xFF;
        huge[i + 1] = 0xDC;
    }
    const std::vector<uint8_t> big = encode_jpeg(make_photo(1000, 1000, 4));
    const std::vector<uint8_t> small = encode_jpeg(make_photo(100, 80, 4));
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        Env env;
        std::string message;
    };
    // All four end with code 1, not the decoder's 255. The second needs about 3,000,000 bytes at
    // three a pixel against a limit of 1,000,000; the last two name the single allocation that is
    // to fail, so a small picture will do.
    const Case cases[] = {
        {"65500 x 65500 header", huge, {}, "Insufficient memory (case V-1)\n"},
        {"1000 x 1000 in 1 MB", big, {{"MORVANE_MEMORY", "1000000"}}, "Insufficient memory (case V-1)\n"},
        {"store refused", small, {{"MORVANE_FAIL_ALLOC", "V-1"}}, "Insufficient memory (case V-1)\n"},
        {"line buffer refused", small, {{"MORVANE_FAIL_ALLOC", "V-2"}}, "Insufficient memory (case V-2)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const ViewerRun run = f.run(c.bytes, {"-m112", "-!"}, c.env);
        EXPECT_EQ(run.result.exit_code, 1);
        EXPECT_EQ(run.result.err, c.message);
        EXPECT_EQ(run.result.out, "");
        expect_text_mode_back(run);
    }
}

TEST(Failures, EscWhileDecoding)
{
    const std::vector<uint8_t> whole = encode_jpeg(make_photo(200, 150, 8));
    const std::vector<uint8_t> cut = truncated(whole, 50);
    ASSERT_EQ(reference_decode(cut).messages, std::vector<std::string>{"Premature end of JPEG file"});
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        const char* keys;
        uint32_t rows_drawn;  // rows stored before the key-waiting test that sees Esc
        std::string message;
    };
    // The number in "after:N" is how many key tests find nothing, and each test follows a stored
    // row, so Esc is seen after N + 1 rows: 3 gives 4 and 0 gives 1. Row 141 is still short of the
    // picture's 150 but past the point where the halved data ran out.
    const Case cases[] = {
        {"Esc after the fourth row", whole, "after:3 esc", 4, ""},
        {"Esc typed ahead", whole, "after:0 esc", 1, ""},
        {"Esc after a warning", cut, "after:140 esc", 141, "Premature end of JPEG file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded picture = reference_decode(c.bytes);
        Fixture f;
        const ViewerRun run = f.run(c.bytes, {"-m112"}, {{"MORVANE_KEYS", c.keys}});
        EXPECT_EQ(run.result.exit_code, 255);
        EXPECT_EQ(run.result.err, c.message);
        // The first KEY line of the log must also be the first KEY 27 line, so no other key was
        // read before Esc.
        EXPECT_EQ(find_line(run.log, "KEY "), find_line(run.log, "KEY 27")) << "Esc was not the key read";
        expect_text_mode_back(run);
        ASSERT_TRUE(run.has_final);
        // The reference holds the whole picture; the model draws only its first rows_drawn rows,
        // which also catches a run that went on drawing after Esc.
        EXPECT_TRUE(same_image(model_partial_screen(picture, test_mode(0x112), c.rows_drawn), run.final_screen));
    }
}

TEST(Failures, OtherKeysWhileDecodingAreSwallowed)
{
    const std::vector<uint8_t> jpeg = encode_jpeg(make_photo(200, 150, 8));
    // Computed once, because a swallowed key must leave no trace in the picture.
    const RgbImage expected = model_screen(reference_decode(jpeg), test_mode(0x112));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* keys;
        // The key codes are plain character values: x is 120, Enter 13 and q 113.
        std::vector<std::string> keys_read;
    };
    const Case cases[] = {
        {"x while decoding, -!", {"-!"}, "after:3 x", {"KEY 120"}},
        {"two keys while decoding, -!", {"-!"}, "after:3 x after:5 enter", {"KEY 120", "KEY 13"}},
        // Enter would end the key loop; swallowed, the loop reads q from the
        // exhausted script instead.
        {"Enter while decoding, then the key loop", {}, "after:3 enter", {"KEY 13", "KEY 113"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::vector<std::string> args = c.options;
        args.push_back("-m112");
        const ViewerRun run = f.run(jpeg, args, {{"MORVANE_KEYS", c.keys}});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        std::vector<std::string> keys;
        for (const auto& line : run.log)
            if (line.rfind("KEY ", 0) == 0) keys.push_back(line);
        // Compares the full list in order, so a key left unread fails as surely as one read too
        // often.
        EXPECT_EQ(keys, c.keys_read);
        ASSERT_TRUE(run.has_final);
        EXPECT_TRUE(same_image(expected, run.final_screen));
    }
}

}  // namespace
