// The pixel layout of the emulated screen's modes.

#include "platform/pixel_layout.h"

#include <algorithm>

namespace pc {
namespace {

// Turns a card mode into what is needed to read its pixels as 8-bit RGB. The colour masks come
// from the mode itself or from a table by depth, and each field becomes a shift, a mask and a
// lookup table. Widening is thus worked out once per layout, not per pixel.
struct DepthMasks {
    unsigned bpp;
    ModeMasks masks;
};

// The usual layouts: 15 bits 5-5-5, 16 bits 5-6-5, 24 and 32 bits 8-8-8,
// red highest.
constexpr DepthMasks DEFAULT_MASKS[] = {
    {15, {{5, 10}, {5, 5}, {5, 0}}},
    {16, {{5, 11}, {6, 5}, {5, 0}}},
    {24, {{8, 16}, {8, 8}, {8, 0}}},
    {32, {{8, 16}, {8, 8}, {8, 0}}},
};

}  // namespace

ModeMasks default_masks(unsigned bpp)
{
    for (const DepthMasks& entry : DEFAULT_MASKS)
        if (entry.bpp == bpp) return entry.masks;
    return {};
}

ModeMasks mode_masks(const CardMode& mode)
{
    // One nonzero size is enough to keep the mode's own masks; a field of size 0 then reads as 0.
    if (mode.red_size == 0 && mode.green_size == 0 && mode.blue_size == 0) return default_masks(mode.bpp);
    return {{mode.red_size, mode.red_pos}, {mode.green_size, mode.green_pos}, {mode.blue_size, mode.blue_pos}};
}

uint8_t widen_bits(uint32_t value, uint32_t size)
{
    if (size == 0) return 0;
    uint32_t out = 0, bits = 0;
    // `value` must fit in `size` bits, or copies overlap: 5-bit 10101 becomes 1010110101, then
    // 10101101.
    while (bits < 8) {
        out = out << size | value;
        bits += size;
    }
    return static_cast<uint8_t>(out >> (bits - 8));
}

Channel make_channel(uint32_t size, uint32_t pos)
{
    Channel channel;
    const uint32_t kept = std::min<uint32_t>(size, 8);
    // Drops the low bits of a wide field: 10 bits at 20 give shift 22.
    const uint32_t shift = size > 8 ? pos + size - 8 : pos;
    // The default channel maps everything to 0 and avoids an undefined shift of 64 or more.
    if (kept == 0 || shift >= 64) return channel;
    channel.shift = shift;
    channel.mask = (1u << kept) - 1;
    for (uint32_t v = 0; v <= channel.mask; ++v) channel.widen[v] = widen_bits(v, kept);
    return channel;
}

PixelLayout pixel_layout(const CardMode& mode)
{
    PixelLayout layout;
    layout.width = mode.width;
    layout.height = mode.height;
    layout.pitch = mode.pitch;
    // Rounds up, so 15 bpp takes 2 bytes.
    layout.bytes_per_pixel = (mode.bpp + 7u) / 8u;
    layout.bytes_read = std::min<uint32_t>(layout.bytes_per_pixel, 8);
    const ModeMasks masks = mode_masks(mode);
    layout.red = make_channel(masks.red.size, masks.red.pos);
    layout.green = make_channel(masks.green.size, masks.green.pos);
    layout.blue = make_channel(masks.blue.size, masks.blue.pos);
    return layout;
}

}  // namespace pc
