// An independent model of the screens the viewer shows after decoding: the
// normal view at a pan offset, the magnified view, the quarter turn, the
// fit-to-screen shrink and enlargement, and the reduced drawing while
// decoding. A test replays by hand what the viewer should do after each key
// and collects the screen the user sees at each key read, in the RGB form
// the snapshots show.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "support/png_image.h"
#include "support/screen_model.h"
#include "support/viewer.h"

namespace support {

// One display depth a viewer test runs in: the mode and its options, whether
// the picture is a grey file or made grey by -g, and whether red and blue are
// exchanged on the screen.
struct DepthCase {
    const char* name;
    unsigned mode;
    std::vector<std::string> options;
    bool grey_file = false;
    bool grey_option = false;
    bool swap = false;
};

// `own` (a test's 8-bit cases, say) followed by the depths above 8 bits that
// every viewer test runs through: each mode, the grey file and -g, -s, and
// the red-first modes.
std::vector<DepthCase> with_wide_depths(std::vector<DepthCase> own);

using Rgb = std::array<uint8_t, 3>;

// The picture as the viewer keeps it: per pixel the bytes a converter reads,
// in the store's order (blue, green, red), or a one-byte pixel (palette
// index or grey level) repeated three times.
struct StoredPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgb> pixels;
    const Rgb& at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

StoredPicture stored_picture(const Decoded& picture, int bpp);
// Clockwise on a screen whose rows run downwards: (x, y) goes to (H-1-y, x).
StoredPicture quarter_turn(const StoredPicture& picture);

// The decode the viewer makes of `jpeg` in a mode of `bpp` bits, with -g
// when `grey_option`.
Decoded decode_for(const std::vector<uint8_t>& jpeg, int bpp, bool grey_option = false);

// Photo-like pictures with no component below 48 or above 240, so that the
// shown area of a picture can be told from the black background.
Picture make_bright(uint32_t width, uint32_t height, uint32_t seed = 1);
Picture make_bright_grey(uint32_t width, uint32_t height, uint32_t seed = 1);

struct Box {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& box);
// The smallest rectangle holding every pixel that differs from `background`.
Box content_box(const RgbImage& image, Rgb background = {0, 0, 0});

constexpr uint32_t ALL = std::numeric_limits<uint32_t>::max();

class ViewModel {
public:
    // Starts with a blank screen. `swap_option` is -s.
    ViewModel(const Decoded& picture, const VideoMode& mode, bool swap_option = false);

    ViewModel& clear();
    // The normal view at pan (x, y): centred when smaller, cropped when
    // larger; only the first `rows` rows of the window when a key stopped it.
    ViewModel& normal(uint32_t x, uint32_t y, uint32_t rows = ALL);
    // The magnified view at `factor` with the picture pixel (x, y) at its
    // top-left; `groups` picture rows of it when a key stopped it.
    ViewModel& magnified(uint32_t factor, uint32_t x, uint32_t y, uint32_t groups = ALL);
    // The fit-to-screen shrink after `source_rows` picture rows, and the
    // enlargement after `output_rows` rows; nothing when no ratio applies.
    ViewModel& shrink(uint32_t source_rows = ALL);
    ViewModel& enlarge(uint32_t output_rows = ALL);
    // What -z draws while decoding (the normal view when the picture fits).
    ViewModel& reduced();
    ViewModel& rotate();

    // The screen now, appended to the expected snapshots.
    ViewModel& shot();

    const RgbImage& screen() const { return screen_; }
    const StoredPicture& picture() const { return picture_; }
    Rgb background() const { return shown({0, 0, 0}); }
    std::vector<RgbImage> shots;

private:
    Rgb shown(const Rgb& written) const;
    void put(uint32_t x, uint32_t y, const Rgb& written);
    void draw_scaled(uint32_t n, uint32_t rows_done_limit, bool limit_by_source);

    VideoMode mode_;
    bool exchanged_;
    std::array<Rgb, 256> palette_{};
    StoredPicture picture_;
    RgbImage screen_;
};

// The numbered snapshots of a run against the expected screens: the same
// count, and each pixel for pixel; the message names the first that differs.
::testing::AssertionResult same_snapshots(const std::vector<RgbImage>& expected, const std::vector<std::string>& files);

// The BIOS log lines after the `n`-th key read (counted from 0, each code an
// extended key gives counting as one read) up to the next one.
std::vector<std::string> lines_after_key(const std::vector<std::string>& log, size_t n);
// The codes of every key read, in order.
std::vector<int> keys_read(const std::vector<std::string>& log);
// Writes `jpeg` into `dir` and views it with `args` and the key script `keys`
// (none when empty).
ViewerRun view_file(const TempDir& dir, const std::vector<uint8_t>& jpeg, std::vector<std::string> args,
                    const std::string& keys, Env env = {});
bool any_line_starting(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace support
