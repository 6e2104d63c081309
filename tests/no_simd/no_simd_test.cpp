// The i486 build on a processor without SIMD: this build's program run on
// qemu's Pentium II (an i686 with MMX and no SSE, the oldest processor
// Debian's i386 C library starts on) draws every screen byte for byte as the
// native build does on this machine with its vector kernels. A table of
// pictures, modes, options and key scripts covers each pixel form, the fit
// shrink and enlarge, magnification, panning, the quarter turn, reduction
// while decoding, the quantised 8-bit modes and photos shown as the camera
// held them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/exif_block.h"
#include "support/pictures.h"
#include "support/run_program.h"

namespace {

using support::EncodeOptions;
using support::Picture;

enum Photo { COLOUR, GREY, SMALL, PROGRESSIVE, COLOUR_TURNED, GREY_TURNED, PROGRESSIVE_TURNED };

std::vector<uint8_t> photo_file(Photo photo) {
    // Photos that say how the camera was held: the same pictures with an
    // Exif block, for -a.
    switch (photo) {
    case COLOUR_TURNED: return support::with_app1(photo_file(COLOUR), support::orientation_payload(6));
    case GREY_TURNED: return support::with_app1(photo_file(GREY), support::orientation_payload(5, true));
    case PROGRESSIVE_TURNED: return support::with_app1(photo_file(PROGRESSIVE), support::orientation_payload(8));
    default: break;
    }
    switch (photo) {
    case GREY: return support::encode_jpeg(support::make_grey(800, 600, 3));
    case SMALL: return support::encode_jpeg(support::make_photo(200, 150, 4));
    case PROGRESSIVE: {
        EncodeOptions options;
        options.progressive = true;
        return support::encode_jpeg(support::make_photo(1024, 700, 5), options);
    }
    default: break;
    }
    return support::encode_jpeg(support::make_photo(800, 600, 2));
}

struct Case {
    const char* name;
    Photo photo;
    const char* mode;
    std::vector<std::string> options;
    const char* keys;
};

// The snapshot files of a run, in name order.
std::vector<std::string> snapshot_names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(NoSimd, EveryScreenAsTheNativeBuildDrawsIt) {
    // clang-format off
    const Case cases[] = {
        {"24 bpp: fit, magnify, pan, turn", COLOUR,      "-m112", {},           "r space 2 right down 9 q"},
        {"32 bpp: fit first, turn, fit",    COLOUR,      "-m120", {"-l"},       "space 3 left 9 r q"},
        {"16 bpp swapped: fit, turn, fit",  COLOUR,      "-m111", {"-s"},       "r 9 r q"},
        {"15 bpp: pan, fit",                COLOUR,      "-m110", {},           "right down r q"},
        {"8 bpp grey: fit first, magnify",  GREY,        "-m101", {"-l"},       "space 2 9 r q"},
        {"8 bpp colour, two passes",        COLOUR,      "-m101", {},           "right 9 q"},
        {"8 bpp colour, fast",              COLOUR,      "-m103", {"-f"},       "down q"},
        {"24 bpp: enlarge, magnify",        SMALL,       "-m112", {},           "r 4 q"},
        {"24 bpp progressive, reduced",     PROGRESSIVE, "-m115", {"-z"},       "r q"},
        {"32 bpp wide, scaled by 1/2",      PROGRESSIVE, "-m12B", {"-r2", "-l"}, "space 9 r q"},
        {"24 bpp upright: full size, pan",  COLOUR_TURNED, "-m112", {"-a"},     "down 3 right 1 q"},
        {"24 bpp upright: reduced, fit",    COLOUR_TURNED, "-m112", {"-a", "-l"}, "space 9 r q"},
        {"8 bpp grey upright: fit first",   GREY_TURNED, "-m101", {"-a", "-l"}, "space right q"},
        {"16 bpp progressive upright",      PROGRESSIVE_TURNED, "-m111", {"-a", "-z"}, "r q"},
    };
    // clang-format on
    support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = dir.file(std::string("photo") + std::to_string(c.photo) + ".jpg");
        if (!std::filesystem::exists(picture)) support::write_file(picture, photo_file(c.photo));
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), c.mode);
        args.push_back(picture);
        const std::string native_dir = dir.file("native"), emulated_dir = dir.file("emulated");
        std::filesystem::remove_all(native_dir);
        std::filesystem::remove_all(emulated_dir);
        const support::RunResult native = support::run_program(
            args, {{"MORVANE_KEYS", c.keys}, {"MORVANE_SNAPSHOTS", native_dir}}, 30.0, "", MORVANE_NATIVE_BINARY);
        std::vector<std::string> emulated_args = {"-cpu", "pentium2", MORVANE_BINARY};
        emulated_args.insert(emulated_args.end(), args.begin(), args.end());
        const support::RunResult emulated =
            support::run_program(emulated_args, {{"MORVANE_KEYS", c.keys}, {"MORVANE_SNAPSHOTS", emulated_dir}}, 300.0,
                                 "", MORVANE_NO_SIMD_RUNNER);
        ASSERT_EQ(native.exit_code, 0) << native.err;
        EXPECT_EQ(emulated.exit_code, native.exit_code) << emulated.err;
        EXPECT_EQ(emulated.err, native.err);
        const std::vector<std::string> names = snapshot_names(native_dir);
        ASSERT_GE(names.size(), 3u) << "every key read and the last screen";
        ASSERT_EQ(snapshot_names(emulated_dir), names);
        for (const std::string& name : names) {
            EXPECT_TRUE(support::read_bytes(emulated_dir + "/" + name) == support::read_bytes(native_dir + "/" + name))
                << "snapshot " << name << " differs";
        }
    }
}

}  // namespace
