// The screen model: each picture sample taken through the display path the
// platform describes (palette and 6-bit DAC, 5:5:5 / 5:6:5 packing, byte
// order against the mode's masks) and back to 8-bit RGB as a snapshot shows it.

#include "support/screen_model.h"

#include <array>
#include <sstream>

#include <gtest/gtest.h>

namespace support {

namespace {

using Rgb = std::array<uint8_t, 3>;

uint8_t widen6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
uint8_t widen5(uint8_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// An 8-bit component through 6-bit DAC precision and back.
uint8_t through_dac(uint8_t v) { return widen6(static_cast<uint8_t>(v >> 2)); }

// The 256 DAC entries as the snapshot shows them.
std::array<Rgb, 256> shown_palette(const Decoded& picture)
{
    std::array<Rgb, 256> shown{};
    if (picture.components == 1) {
        for (int i = 0; i < 256; ++i) {
            const uint8_t g = through_dac(static_cast<uint8_t>(i));
            shown[i] = {g, g, g};
        }
        return shown;
    }
    for (int i = 0; i < picture.colours && i < 256; ++i)
        shown[i] = {through_dac(picture.colormap[0][i]), through_dac(picture.colormap[1][i]),
                    through_dac(picture.colormap[2][i])};
    return shown;
}

// The colour one picture pixel shows on the screen.
struct PixelPath {
    const Decoded& picture;
    const VideoMode& mode;
    bool exchanged;  // red and blue come out exchanged in the snapshot
    std::array<Rgb, 256> palette;

    Rgb source(uint32_t x, uint32_t y) const
    {
        const size_t i = size_t{y} * picture.width + x;
        if (picture.components == 1) {
            uint8_t g = picture.samples[i];
            if (picture.colour_mapped) g = picture.colormap[0][g];
            return {g, g, g};
        }
        return {picture.samples[i * 3], picture.samples[i * 3 + 1], picture.samples[i * 3 + 2]};
    }

    Rgb shown(uint32_t x, uint32_t y) const
    {
        if (mode.bpp == 8) {
            const size_t i = size_t{y} * picture.width + x;
            uint8_t index = picture.samples[i];
            // A grey picture stores grey levels, shown through the grey ramp.
            if (picture.components == 1 && picture.colour_mapped) index = picture.colormap[0][index];
            return palette[index];
        }
        const Rgb c = source(x, y);
        if (mode.bpp == 15) return {widen5(c[0] >> 3), widen5(c[1] >> 3), widen5(c[2] >> 3)};
        if (mode.bpp == 16) return {widen5(c[0] >> 3), widen6(c[1] >> 2), widen5(c[2] >> 3)};
        if (exchanged) return {c[2], c[1], c[0]};
        return c;
    }

    // Video memory that nothing has written: byte 0 everywhere.
    Rgb background() const { return mode.bpp == 8 ? palette[0] : Rgb{0, 0, 0}; }
};

PixelPath make_path(const Decoded& picture, const VideoMode& mode, bool swap_option)
{
    // A red-first mode makes the viewer exchange the bytes itself, and the
    // snapshot reads them by that mode's masks; -s on a blue-first mode
    // exchanges them against the masks.
    const bool exchanged =
        (mode.bpp == 24 || mode.bpp == 32) && picture.components == 3 && swap_option && !mode.red_first;
    return PixelPath{picture, mode, exchanged, shown_palette(picture)};
}

RgbImage blank(const PixelPath& path)
{
    RgbImage screen{path.mode.width, path.mode.height,
                    std::vector<uint8_t>(size_t{path.mode.width} * path.mode.height * 3)};
    const Rgb bg = path.background();
    for (size_t i = 0; i < screen.rgb.size(); i += 3) {
        screen.rgb[i] = bg[0];
        screen.rgb[i + 1] = bg[1];
        screen.rgb[i + 2] = bg[2];
    }
    return screen;
}

void put(RgbImage& screen, uint32_t x, uint32_t y, const Rgb& c)
{
    const size_t i = (size_t{y} * screen.width + x) * 3;
    screen.rgb[i] = c[0];
    screen.rgb[i + 1] = c[1];
    screen.rgb[i + 2] = c[2];
}

RgbImage place_plain(const PixelPath& path, uint32_t rows)
{
    RgbImage screen = blank(path);
    const uint32_t pw = path.picture.width, ph = path.picture.height;
    const uint32_t sw = path.mode.width, sh = path.mode.height;
    const uint32_t vis_w = pw < sw ? pw : sw, vis_h = ph < sh ? ph : sh;
    const uint32_t left = pw < sw ? (sw - pw) / 2 : 0, top = ph < sh ? (sh - ph) / 2 : 0;
    for (uint32_t y = 0; y < vis_h && y < rows; ++y)
        for (uint32_t x = 0; x < vis_w; ++x) put(screen, left + x, top + y, path.shown(x, y));
    return screen;
}

}  // namespace

// Which of 1024 positions a ratio of n/1024 keeps: the smaller of the kept and
// the dropped sets spread evenly, starting at position 0.
std::array<bool, 1024> keep_table(uint32_t n)
{
    std::array<bool, 1024> keep{};
    const uint32_t l = 1024;
    const bool few_kept = 2 * n <= l;
    const uint32_t b = few_kept ? n : l - n;
    for (uint32_t k = 0; k < b; ++k) {
        // k-th marked entry at floor(k * ceil(l*l/b) / l)
        const uint64_t step = (uint64_t{l} * l + b - 1) / b;
        keep[static_cast<size_t>(k * step / l)] = true;
    }
    if (!few_kept)
        for (auto& k : keep) k = !k;
    return keep;
}

uint32_t reduction_ratio(uint32_t w, uint32_t h, uint32_t sw, uint32_t sh)
{
    for (uint32_t n = 1024; n > 0; --n)
        if (uint64_t{w} * n / 1024 <= sw && uint64_t{h} * n / 1024 <= sh) return n;
    return 0;
}

RgbImage model_screen(const Decoded& picture, const VideoMode& mode, bool swap_option)
{
    return place_plain(make_path(picture, mode, swap_option), picture.height);
}

RgbImage model_partial_screen(const Decoded& picture, const VideoMode& mode, uint32_t rows, bool swap_option)
{
    return place_plain(make_path(picture, mode, swap_option), rows);
}

RgbImage model_reduced_screen(const Decoded& picture, const VideoMode& mode, bool swap_option)
{
    const PixelPath path = make_path(picture, mode, swap_option);
    const uint32_t n = reduction_ratio(picture.width, picture.height, mode.width, mode.height);
    if (n == 1024 || n == 0) return place_plain(path, picture.height);
    const std::array<bool, 1024> keep = keep_table(n);
    RgbImage screen = blank(path);
    const uint32_t left = (mode.width - picture.width * n / 1024) / 2;
    const uint32_t top = (mode.height - picture.height * n / 1024) / 2;
    uint32_t sy = top;
    for (uint32_t y = 0; y < picture.height; ++y) {
        if (!keep[y % 1024]) continue;
        if (sy < mode.height) {
            uint32_t sx = left;
            for (uint32_t x = 0; x < picture.width; ++x) {
                if (!keep[x % 1024]) continue;
                if (sx < mode.width) put(screen, sx, sy, path.shown(x, y));
                ++sx;
            }
        }
        ++sy;
    }
    return screen;
}

::testing::AssertionResult same_image(const RgbImage& expected, const RgbImage& actual)
{
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < expected.rgb.size(); i += 3) {
        if (expected.rgb[i] != actual.rgb[i] || expected.rgb[i + 1] != actual.rgb[i + 1] ||
            expected.rgb[i + 2] != actual.rgb[i + 2]) {
            if (differing++ == 0) first = i / 3;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    const size_t i = first * 3;
    std::ostringstream why;
    why << differing << " pixels differ; first at (" << first % expected.width << ", " << first / expected.width
        << "): (" << int(actual.rgb[i]) << ", " << int(actual.rgb[i + 1]) << ", " << int(actual.rgb[i + 2])
        << "), expected (" << int(expected.rgb[i]) << ", " << int(expected.rgb[i + 1]) << ", "
        << int(expected.rgb[i + 2]) << ")";
    return ::testing::AssertionFailure() << why.str();
}

}  // namespace support
