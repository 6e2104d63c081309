// The order of the way out: the text screen comes back before any held-back
// message is printed, the messages come in arrival order, and the video BIOS
// blocks are released last. The BIOS log goes to the same stream as the
// messages, so the two interleave in the order they happen.

#include <gtest/gtest.h>

#include "support/viewer.h"

using namespace support;

namespace {

// Checks in what order the viewer leaves graphics, and that a clean run prints nothing. The first
// test sends the BIOS log to standard error, where it mixes with the messages, then splits the
// lines again with `is_log_line`; a line's index thus stands for its moment in time. The text
// restore must come before the first message, and the two block frees after the last. The second
// test uses `run_viewer`, whose log is kept apart from standard error, so there the error text can
// be required to be empty.
TEST(ExitOrder, TextScreenBackBeforeHeldMessages)
{
    const std::vector<uint8_t> whole = encode_jpeg(make_photo(200, 150, 2));
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    // Begins with the letters G and I, the 0x47 and 0x49 of the expected message.
    const std::vector<uint8_t> not_jpeg = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    struct Case {
        const char* name;
        // A reference, so the vectors above must outlive the table.
        const std::vector<uint8_t>& bytes;
        Env env;
        // Esc outweighs a warning: the cut file ends with 2 when left alone, but with 255 once Esc
        // is read, and its message is still printed.
        int exit_code;
        std::vector<std::string> messages;
    };
    // clang-format off
    const Case cases[] = {
        {"truncated file", cut, {}, 2, {"Premature end of JPEG file"}},
        {"not a JPEG", not_jpeg, {}, 255, {"Not a JPEG file: starts with 0x47 0x49"}},
        {"no picture store", whole, {{"MORVANE_FAIL_ALLOC", "V-1"}}, 1, {"Insufficient memory (case V-1)"}},
        {"Esc after a warning", cut, {{"MORVANE_KEYS", "after:140 esc"}}, 255,
         {"Premature end of JPEG file"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string card = write_test_card(dir);
        const std::string file = dir.file("picture.jpg");
        write_file(file, c.bytes);
        // A copy, since the table is const and the card and log settings are added to it.
        Env env = c.env;
        env.emplace_back("MORVANE_CARD", card);
        env.emplace_back("MORVANE_BIOS_LOG", "/dev/stderr");
        const RunResult result = run_program({"-m112", "-!", file}, env);
        EXPECT_EQ(result.exit_code, c.exit_code);
        const std::vector<std::string> lines = split_lines(result.err);
        std::vector<std::string> messages;
        // -1 means that no message was found; the assertion below stops the test before such a
        // value is compared.
        long first_message = -1, last_message = -1;
        for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
            if (is_log_line(lines[i])) continue;
            messages.push_back(lines[i]);
            if (first_message < 0) first_message = i;
            last_message = i;
        }
        EXPECT_EQ(messages, c.messages);
        ASSERT_GE(first_message, 0);
        // Searching from the mode set on keeps anything logged before graphics from passing as the
        // way back.
        const long restore = find_text_restore(lines, find_line(lines, vbe_set_line(0x112)));
        ASSERT_GE(restore, 0) << "text mode was not restored";
        EXPECT_LT(restore, first_message) << "a message was printed on the graphics screen";
        // The info blocks go back after the messages: two frees follow them.
        std::vector<std::string> after(lines.begin() + last_message + 1, lines.end());
        // One free for the controller block and one for the mode block.
        EXPECT_EQ(count_lines(after, "DPMI AX=0101"), 2);
        EXPECT_EQ(count_lines(after, "INT10"), 0);
    }
}

TEST(ExitOrder, NothingOnStderrWhenNothingWasHeld)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // The row without -! needs its Enter key to leave the key loop; the others end by
        // themselves once the picture is drawn.
        Env env;
    };
    const Case cases[] = {
        {"-!", {"-!"}, {}},
        {"key loop left with Enter", {}, {{"MORVANE_KEYS", "enter"}}},
        {"-u with the built-in interpreter", {"-u", "-!"}, {}},
    };
    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::string file = dir.file("photo.jpg");
    write_file(file, encode_jpeg(make_photo(120, 90)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-m112", file});
        Env env = c.env;
        env.emplace_back("MORVANE_CARD", card);
        const ViewerRun run = run_viewer(dir, args, env);
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.result.out, "");
        EXPECT_GE(find_text_restore(run.log), 0);
    }
}

}  // namespace
