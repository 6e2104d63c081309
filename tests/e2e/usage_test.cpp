// The usage text: shown, byte for byte, when no file is named, before the
// video BIOS is ever called.

#include <gtest/gtest.h>

#include "support/viewer.h"

using namespace support;

namespace {

// The usage text, as the command line's own test expects it too.
std::string usage_text() { return read_text(std::string(MORVANE_SOURCE_DIR) + "/tests/fixtures/usage.txt"); }

TEST(Usage, PrintedWhenNoFileIsNamed)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"no arguments", {}},
        {"one option", {"-g"}},
        {"several options", {"-m101", "-z", "-r2", "-!"}},
        {"a lone dash", {"-"}},
        {"long and help options are unknown letters", {"--help", "-h", "--version"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ViewerRun run = run_viewer(dir, c.args);
        EXPECT_EQ(run.result.exit_code, 1);
        EXPECT_EQ(run.result.out, usage_text());
        EXPECT_EQ(run.result.err, "");
        EXPECT_FALSE(any_video_call(run.log)) << "the display was looked at";
        EXPECT_FALSE(run.has_final);
    }
}

}  // namespace
