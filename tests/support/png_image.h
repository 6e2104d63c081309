// Reading the PNG snapshots the emulated screen leaves behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

// An 8-bit RGB picture, rows top to bottom, 3 bytes a pixel.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Reads a PNG file into 8-bit RGB (any PNG colour type is converted). On
// failure the test fails and an empty image comes back.
RgbImage read_png(const std::string& path);

}  // namespace support
