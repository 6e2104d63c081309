// A start marked as from the desktop (MORVANE_DESKTOP=1) where no message
// window can be shown: the streams get exactly what they get without the
// mark, and the exit code is the same; a bad mark is refused.

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "support/run_program.h"

namespace {

TEST(DesktopStart, StreamsAndExitCodeAsWithoutTheMark)
{
    support::TempDir dir;
    const std::string picture = dir.file("picture.jpg");
    const std::vector<uint8_t> jpeg = support::encode_jpeg(support::make_photo(64, 48, 3));
    support::write_file(picture, jpeg);
    const std::string truncated = dir.file("truncated.jpg");
    support::write_file(truncated, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        const char* out_starts;  // the beginning of the standard output stream
        std::string err;         // all of the standard error stream
    };
    const Case cases[] = {
        {"a picture viewed", {picture}, 0, "", ""},
        {"no file: the usage text", {}, 1, "\nVESA JPEG Viewer Lumivar for 486 Version 1.7\n", ""},
        {"a missing file", {dir.file("missing.jpg")}, 1, "", "can't open " + dir.file("missing.jpg") + "\n"},
        {"a held warning", {truncated}, 2, "", "Premature end of JPEG file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No DISPLAY: no message window can be shown.
        const support::RunResult plain = support::run_program(c.args, {{"MORVANE_DISPLAY", "headless"}});
        const support::RunResult marked =
            support::run_program(c.args, {{"MORVANE_DISPLAY", "headless"}, {"MORVANE_DESKTOP", "1"}});
        EXPECT_EQ(plain.exit_code, c.exit_code);
        EXPECT_EQ(plain.out.rfind(c.out_starts, 0), 0u) << plain.out;
        EXPECT_EQ(plain.err, c.err);
        EXPECT_EQ(marked.exit_code, plain.exit_code);
        EXPECT_EQ(marked.out, plain.out);
        EXPECT_EQ(marked.err, plain.err);
    }
}

TEST(DesktopStart, OnlyOneAndZeroAreMarks)
{
    support::TempDir dir;
    const std::string picture = dir.file("picture.jpg");
    support::write_file(picture, support::encode_jpeg(support::make_photo(16, 16, 3)));
    for (const char* value : {"0", ""}) {
        SCOPED_TRACE(value);
        const support::RunResult run =
            support::run_program({picture}, {{"MORVANE_DISPLAY", "headless"}, {"MORVANE_DESKTOP", value}});
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    struct Refused {
        std::string value;
        std::string quoted;  // as the message shows it: no control byte reaches the terminal
    };
    const Refused refused[] = {{"yes", "'yes'"}, {"\x1b[2J1", "'\\x1b[2J1'"}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.quoted);
        const support::RunResult run =
            support::run_program({picture}, {{"MORVANE_DISPLAY", "headless"}, {"MORVANE_DESKTOP", r.value}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "morvane: MORVANE_DESKTOP must be 1 or 0, not " + r.quoted + "\n");
    }
}

}  // namespace
