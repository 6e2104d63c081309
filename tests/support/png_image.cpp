// PNG reader for the screen snapshots, through libpng's simplified API.

#include "support/png_image.h"

#include <png.h>

#include <cstring>

#include <gtest/gtest.h>

namespace support {

RgbImage read_png(const std::string& path)
{
    RgbImage image;
    png_image png;
    // libpng expects the structure zeroed, with only the version set, before reading begins.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        ADD_FAILURE() << "cannot read PNG " << path << ": " << png.message;
        return image;
    }
    png.format = PNG_FORMAT_RGB;
    // The size follows from the format chosen above: 10 by 4 pixels in RGB need 120 bytes. The row
    // stride of 0 below means tightly packed rows.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "cannot decode PNG " << path << ": " << png.message;
        png_image_free(&png);
        return image;
    }
    image.width = png.width;
    image.height = png.height;
    image.rgb = std::move(rgb);
    return image;
}

}  // namespace support
