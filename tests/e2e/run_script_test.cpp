// scripts/run.sh with no arguments: the bundled test card shown whole, every
// pixel of it as the library decodes it, not a crop of it.
//
// The script runs from a copy of the tree's parts it uses (its own folder,
// the sample, build/morvane), with a set-up step that builds nothing: the
// program is the one under test.

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "support/png_image.h"
#include "support/run_program.h"

using namespace support;

namespace {

TEST(RunScript, ShowsTheSampleWholeWithoutArguments)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree / "scripts");
    fs::create_directories(tree / "share");
    fs::create_directories(tree / "build");
    const fs::path source = MORVANE_SOURCE_DIR;
    fs::copy_file(source / "scripts/run.sh", tree / "scripts/run.sh");
    fs::copy_file(source / "share/sample.jpg", tree / "share/sample.jpg");
    fs::create_symlink(MORVANE_BINARY, tree / "build/morvane");
    write_text((tree / "scripts/setup.sh").string(), "#!/bin/sh\nexit 0\n");
    chmod((tree / "scripts/setup.sh").c_str(), 0755);

    const std::string shots = dir.file("shots");
    Child child = start_child({}, {{"MORVANE_DISPLAY", "headless"}, {"MORVANE_SNAPSHOTS", shots}}, false,
                              (tree / "scripts/run.sh").string());
    ASSERT_EQ(finish(child), 0) << child.text;

    const Decoded card = reference_decode(read_bytes((source / "share/sample.jpg").string()));
    ASSERT_EQ(card.components, 3);
    const RgbImage shown = read_png(shots + "/0001.png");
    ASSERT_EQ(shown.width, card.width);
    ASSERT_EQ(shown.height, card.height);
    EXPECT_TRUE(shown.rgb == card.samples) << "the screen is not the card as decoded";
}

}  // namespace
