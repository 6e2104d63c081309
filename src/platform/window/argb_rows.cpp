// The window's row converters: a screen row into ARGB texture pixels,
// through the DAC in 8 bpp modes and through the mode's masks otherwise.
// One is chosen per mode from a table, so the per-pixel loops hold no mode
// tests.

#include <algorithm>

#include "platform/window/presenter.h"

namespace pc::window {
namespace {

// 8 bpp: each byte through the DAC.
void convert_indexed(const FrameLayout& layout, const uint8_t* src, uint32_t* out, uint32_t count)
{
    for (uint32_t x = 0; x < count; ++x) out[x] = layout.dac_argb[src[x]];
}

// Other depths: the first READ bytes of each pixel (low byte first) read by
// the masks; pixels lie `bytes_per_pixel` apart.
template <uint32_t READ>
void convert_fields(const FrameLayout& layout, const uint8_t* src, uint32_t* out, uint32_t count)
{
    const PixelLayout& p = layout.pixels;
    const uint32_t step = p.bytes_per_pixel;
    for (uint32_t x = 0; x < count; ++x, src += step) {
        const uint64_t pixel = read_pixel_value(src, READ);
        out[x] = 0xFF000000u | uint32_t{read_channel(p.red, pixel)} << 16 |
                 uint32_t{read_channel(p.green, pixel)} << 8 | read_channel(p.blue, pixel);
    }
}

// The usual 24- and 32-bit layout (blue, green, red from the lowest byte,
// 8 bits each): the bytes taken as they lie, with no mask to read.
template <uint32_t BYTES>
void convert_bgr(const FrameLayout&, const uint8_t* src, uint32_t* out, uint32_t count)
{
    for (uint32_t x = 0; x < count; ++x, src += BYTES)
        out[x] = 0xFF000000u | uint32_t{src[2]} << 16 | uint32_t{src[1]} << 8 | src[0];
}

bool usual_layout(const CardMode& mode)
{
    const ModeMasks masks = mode_masks(mode);
    const auto is = [](MaskField field, uint8_t pos) { return field.size == 8 && field.pos == pos; };
    return is(masks.red, 16) && is(masks.green, 8) && is(masks.blue, 0);
}

// A depth of 0 bits shows nothing.
void convert_blank(const FrameLayout&, const uint8_t*, uint32_t* out, uint32_t count)
{
    std::fill(out, out + count, 0xFF000000u);
}

// Field converters by bytes read per pixel (0 to 8).
// clang-format off
constexpr ArgbConverter FIELD_CONVERTERS[9] = {
    convert_blank,       convert_fields<1>, convert_fields<2>, convert_fields<3>, convert_fields<4>,
    convert_fields<5>,   convert_fields<6>, convert_fields<7>, convert_fields<8>,
};
// clang-format on

}  // namespace

ArgbConverter choose_argb_converter(const CardMode& mode)
{
    if (mode.bpp == 8) return convert_indexed;
    const uint32_t bytes = pixel_layout(mode).bytes_per_pixel;
    if ((bytes == 3 || bytes == 4) && usual_layout(mode)) return bytes == 3 ? convert_bgr<3> : convert_bgr<4>;
    return FIELD_CONVERTERS[pixel_layout(mode).bytes_read];
}

}  // namespace pc::window
