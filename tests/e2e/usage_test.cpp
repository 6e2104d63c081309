// The usage text: shown, byte for byte, when no file is named, before the
// video BIOS is ever called.

#include <gtest/gtest.h>

#include "support/viewer.h"

using namespace support;

namespace {

const char* const USAGE_LINES[] = {
    "",
    "VESA JPEG Viewer Lumivar for 486 Version 1.7",
    "Usage: morvane [-mVideoMode] [-options] filename.jpg",
    "-m???:\tSet display video mode (default: \"-m112\" 640 x 480 x 16M colors)",
    "-z:\tZoom out in decoding",
    "-l:\tZooming mode is default",
    "-r?:\tScale output image by fraction 1/?",
    "-g:\tForce grayscale output",
    "-o:\tUse 1-pass quantization (only 256 colors mode)",
    "-n:\tDon't use high-quality upsampling",
    "-f:\tFast, low-quality processing ( -o -d1 -q0 -n )",
    "-d0:\tDon't use dithering in quantization",
    "-d1:\tUse Ordered dither (medium speed, quality)",
    "-d2:\tUse Floyd-Steinberg dithering (default)",
    "-q0:\tUse Fast Integer DCT method (less accurate)",
    "-q1:\tUse Integer DCT method (default)",
    "-q2:\tUse Floating-point DCT method",
    "-c:\tUse hardware screen clear",
    "-s:\tSwap RED for BLUE (only 16M colors mode)",
    "-u:\tChange US mode (execute chev.exe)",
    "(This software is based in part on the work of the Independent JPEG Group.)",
};

std::string usage_text()
{
    std::string text;
    for (const char* line : USAGE_LINES) text += std::string(line) + "\n";
    return text;
}

TEST(Usage, PrintedWhenNoFileIsNamed)
{
    static_assert(sizeof USAGE_LINES / sizeof USAGE_LINES[0] == 21);
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"no arguments", {}},
        {"one option", {"-g"}},
        {"several options", {"-m101", "-z", "-r2", "-!"}},
        {"a lone dash", {"-"}},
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
