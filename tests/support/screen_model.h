// What the screen snapshot must show after the viewer has decoded a picture,
// worked out from the decoded samples alone: placement on the screen, the
// mode's pixel form, and how the snapshot reads that form back as RGB.
#pragma once

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "support/pictures.h"
#include "support/png_image.h"

namespace support {

struct VideoMode {
    uint32_t width = 640;
    uint32_t height = 480;
    int bpp = 24;            // 8, 15, 16, 24 or 32 (15: a 5:5:5 mode)
    bool red_first = false;  // 24/32 bpp: the mode's red field is at bit 0, blue at 16
};

// The normal view at pan (0, 0): centred when smaller (half the margin,
// rounded down), cropped when larger. `swap_option` is -s. In 8-bit modes
// `picture` must be colour-mapped (or grey); elsewhere RGB or grey samples.
RgbImage model_screen(const Decoded& picture, const VideoMode& mode, bool swap_option = false);

// The view drawn while decoding with -z/-l: rows and columns subsampled by the
// largest ratio n/1024 at which the picture fits, the kept ones packed
// together from the centred top-left corner, clipped to the screen.
// Falls back to the normal view when the picture fits already.
RgbImage model_reduced_screen(const Decoded& picture, const VideoMode& mode, bool swap_option = false);

// Only the first `rows` rows of the picture drawn (decoding stopped there).
RgbImage model_partial_screen(const Decoded& picture, const VideoMode& mode, uint32_t rows, bool swap_option = false);

// The reduction while decoding: the largest n (1..1024) at which both sides
// fit, 0 if none; and which of 1024 positions (column or row number modulo
// 1024) a ratio of n/1024 keeps.
uint32_t reduction_ratio(uint32_t width, uint32_t height, uint32_t screen_width, uint32_t screen_height);
std::array<bool, 1024> keep_table(uint32_t n);

// Pixel-exact comparison; on a difference the message names the first
// differing pixel and how many differ.
::testing::AssertionResult same_image(const RgbImage& expected, const RgbImage& actual);

}  // namespace support
