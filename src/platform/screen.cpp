// What the emulated screen shows in the VESA mode in force, as 8-bit RGB:
// 8 bpp through the DAC, other depths through the mode's masks. Snapshots
// save it as PNG files at key reads and when the last VESA screen goes.

#include <png.h>

#include <cstring>

#include "platform/machine_state.h"

namespace pc::detail {
namespace {

// One colour field: its bits at `shift` under `mask`, widened by `widen`.
struct Channel {
    uint32_t shift = 0;
    uint64_t mask = 0;
    uint8_t widen[256] = {};
};

// Repeats a field's bits from the top until 8 are filled (5 bits abcde give
// abcdeabc); a field of 8 bits or more gives its top 8.
uint8_t widen_bits(uint32_t value, uint32_t size)
{
    if (size == 0) return 0;
    uint32_t out = 0, bits = 0;
    while (bits < 8) {
        out = out << size | value;
        bits += size;
    }
    return static_cast<uint8_t>(out >> (bits - 8));
}

Channel make_channel(uint32_t size, uint32_t pos)
{
    Channel c;
    const uint32_t kept = size > 8 ? 8 : size;
    // Pixels are read 8 bytes at most; bits past them read as 0.
    const uint32_t shift = size > 8 ? pos + size - 8 : pos;
    if (kept == 0 || shift >= 64) return c;
    c.shift = shift;
    c.mask = (1u << kept) - 1;
    for (uint32_t v = 0; v <= c.mask; ++v) c.widen[v] = widen_bits(v, kept);
    return c;
}

struct Layout {
    uint32_t width = 0, height = 0, pitch = 0, bytes_per_pixel = 0;
    Channel red, green, blue;
    uint8_t dac_rgb[768] = {};
};

using PixelReader = void (*)(const Layout&, const uint8_t* pixel, uint8_t* rgb);

void read_indexed(const Layout& layout, const uint8_t* pixel, uint8_t* rgb)
{
    std::memcpy(rgb, layout.dac_rgb + *pixel * 3, 3);
}

void read_direct(const Layout& layout, const uint8_t* pixel, uint8_t* rgb)
{
    uint64_t value = 0;
    const uint32_t n = layout.bytes_per_pixel < 8 ? layout.bytes_per_pixel : 8;
    for (uint32_t i = 0; i < n; ++i) value |= uint64_t{pixel[i]} << (8 * i);
    rgb[0] = layout.red.widen[(value >> layout.red.shift) & layout.red.mask];
    rgb[1] = layout.green.widen[(value >> layout.green.shift) & layout.green.mask];
    rgb[2] = layout.blue.widen[(value >> layout.blue.shift) & layout.blue.mask];
}

PixelReader choose_layout(const CardMode& mode, Layout& layout)
{
    layout.width = mode.width;
    layout.height = mode.height;
    layout.pitch = mode.pitch;
    layout.bytes_per_pixel = (mode.bpp + 7u) / 8u;
    if (mode.bpp == 8) {
        const uint8_t* dac = machine().dac;
        for (int i = 0; i < 768; ++i) layout.dac_rgb[i] = widen_bits(dac[i] & 0x3F, 6);
        return read_indexed;
    }
    CardMode masks = mode;
    if (mode.red_size == 0 && mode.green_size == 0 && mode.blue_size == 0) {
        // An old BIOS reports no masks: the usual layout of the depth applies.
        switch (mode.bpp) {
        case 15: masks.red_size = 5, masks.red_pos = 10, masks.green_size = 5, masks.green_pos = 5,
                 masks.blue_size = 5, masks.blue_pos = 0; break;
        case 16: masks.red_size = 5, masks.red_pos = 11, masks.green_size = 6, masks.green_pos = 5,
                 masks.blue_size = 5, masks.blue_pos = 0; break;
        case 24:
        case 32: masks.red_size = 8, masks.red_pos = 16, masks.green_size = 8, masks.green_pos = 8,
                 masks.blue_size = 8, masks.blue_pos = 0; break;
        default: break;
        }
    }
    layout.red = make_channel(masks.red_size, masks.red_pos);
    layout.green = make_channel(masks.green_size, masks.green_pos);
    layout.blue = make_channel(masks.blue_size, masks.blue_pos);
    return read_direct;
}

// Writes an 8-bit RGB PNG; false when the file cannot be written.
bool encode_png(std::FILE* file, png_structp png, png_infop info, uint32_t width, uint32_t height,
                const uint8_t* rgb)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);  // snapshots come often; size matters less
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + size_t{y} * width * 3));
    png_write_end(png, nullptr);
    return true;
}

bool write_png(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = png && info && encode_png(file, png, info, width, height, rgb.data());
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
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
    std::vector<uint8_t> rgb(size_t{layout.width} * layout.height * 3, 0);
    const uint32_t step = layout.bytes_per_pixel;
    uint8_t blank[32] = {};
    for (uint32_t y = 0; y < layout.height; ++y) {
        uint8_t* out = rgb.data() + size_t{y} * layout.width * 3;
        const uint64_t row = uint64_t{y} * layout.pitch;
        for (uint32_t x = 0; x < layout.width; ++x, out += 3) {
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
