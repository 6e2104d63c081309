// What the emulated screen shows in the VESA mode in force, as 8-bit RGB:
// 8 bpp through the DAC, other depths through the mode's masks. Snapshots
// save it as PNG files at key reads and when the last VESA screen goes.

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine_state.h"
#include "platform/pixel_layout.h"

namespace pc::detail {
namespace {

struct Layout {
    PixelLayout pixels;
    uint8_t dac_rgb[768] = {};
};

using PixelReader = void (*)(const Layout&, const uint8_t* pixel, uint8_t* rgb);

void read_indexed(const Layout& layout, const uint8_t* pixel, uint8_t* rgb)
{
    std::memcpy(rgb, layout.dac_rgb + *pixel * 3, 3);
}

void read_direct(const Layout& layout, const uint8_t* pixel, uint8_t* rgb)
{
    const PixelLayout& p = layout.pixels;
    const uint64_t value = read_pixel_value(pixel, p.bytes_read);
    rgb[0] = read_channel(p.red, value);
    rgb[1] = read_channel(p.green, value);
    rgb[2] = read_channel(p.blue, value);
}

PixelReader choose_layout(const CardMode& mode, Layout& layout)
{
    layout.pixels = pixel_layout(mode);
    if (mode.bpp != 8) return read_direct;
    const uint8_t* dac = machine().dac;
    for (int i = 0; i < 768; ++i) layout.dac_rgb[i] = widen_dac(dac[i]);
    return read_indexed;
}

// Writes an 8-bit RGB PNG; false when the file cannot be written.
bool encode_png(std::FILE* file, png_structp png, png_infop info, uint32_t width, uint32_t height, const uint8_t* rgb)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);  // snapshots come often; size matters less
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + size_t{y} * width * 3));
    png_write_end(png, nullptr);
    return true;
}

// Written under a name of its own in the same folder and then renamed over
// `path`: whatever ends the process meanwhile, a snapshot on disk is whole.
bool write_png(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string partial = folder + "." + name + "." + std::to_string(getpid()) + ".part";
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(partial.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && encode_png(file, png, info, width, height, rgb.data());
    png_destroy_write_struct(&png, &info);
    ok = std::fclose(file) == 0 && ok;
    ok = ok && rename(partial.c_str(), path.c_str()) == 0;
    if (!ok) unlink(partial.c_str());
    return ok;
}

void save_snapshot(const std::string& name)
{
    const Machine& m = machine();
    if (m.config.snapshot_dir.empty() || !m.screen.vesa || !m.screen.mode) return;
    const std::string path = m.config.snapshot_dir + "/" + name;
    const CardMode& mode = *m.screen.mode;
    // PNG holds no empty picture; such a screen is not saved.
    if (mode.width == 0 || mode.height == 0) return;
    if (!write_png(path, mode.width, mode.height, screen_rgb()))
        std::fprintf(stderr, "morvane: cannot write snapshot %s\n", path.c_str());
}

}  // namespace

void snapshot_key_read()
{
    Machine& m = machine();
    if (m.config.snapshot_dir.empty() || !m.screen.vesa) return;
    char name[32];
    std::snprintf(name, sizeof name, "%04u.png", ++m.snapshot_count);
    save_snapshot(name);
}

void snapshot_final() { save_snapshot("final.png"); }

}  // namespace pc::detail

namespace pc {

std::vector<uint8_t> screen_rgb()
{
    using namespace detail;
    const Machine& m = machine();
    if (!m.screen.vesa || !m.screen.mode) return {};
    Layout layout;
    const PixelReader read_pixel = choose_layout(*m.screen.mode, layout);
    const uint8_t* memory = video_memory();
    const uint64_t size = m.video_size;
    const PixelLayout& pixels = layout.pixels;
    std::vector<uint8_t> rgb(size_t{pixels.width} * pixels.height * 3, 0);
    const uint32_t step = pixels.bytes_per_pixel;
    uint8_t blank[32] = {};
    for (uint32_t y = 0; y < pixels.height; ++y) {
        uint8_t* out = rgb.data() + size_t{y} * pixels.width * 3;
        const uint64_t row = uint64_t{y} * pixels.pitch;
        for (uint32_t x = 0; x < pixels.width; ++x, out += 3) {
            const uint64_t at = row + uint64_t{x} * step;
            // Pixels that run past the card's memory read as zeros.
            if (at + step <= size) read_pixel(layout, memory + at, out);
            else {
                std::memset(blank, 0, sizeof blank);
                if (at < size) std::memcpy(blank, memory + at, size - at);
                read_pixel(layout, blank, out);
            }
        }
    }
    return rgb;
}

}  // namespace pc
