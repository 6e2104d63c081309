// How the emulated screen's pixels read as colours: the colour fields of a
// mode (its own masks, or the default masks of its depth) and their widening
// to 8 bits. Shared by the card's mode list, the snapshots and the window.
#pragma once

#include <cstdint>

#include "platform/card.h"

namespace pc {

// One colour field of a pixel: `size` bits at bit `pos`.
struct MaskField {
    uint8_t size = 0;
    uint8_t pos = 0;
};

struct ModeMasks {
    MaskField red, green, blue;
};

// The masks a mode of `bpp` bits per pixel has when nothing else names them
// (a card line without masks, an old BIOS that reports all sizes 0); none
// for depths without a usual layout.
ModeMasks default_masks(unsigned bpp);

// The masks `mode` reports, or those of its depth when it reports all sizes 0.
ModeMasks mode_masks(const CardMode& mode);

// A field as it is read: value = (pixel >> shift) & mask, shown as widen[value].
struct Channel {
    uint32_t shift = 0;
    uint64_t mask = 0;
    uint8_t widen[256] = {};
};

// Repeats a field's `size` bits from the top until 8 are filled: 5 bits
// abcde give abcdeabc, 6 bits abcdef give abcdefab.
uint8_t widen_bits(uint32_t value, uint32_t size);

// A field of `size` bits at `pos`: one wider than 8 bits shows its top 8,
// and bits past the 8 bytes of a pixel that are read count as 0.
Channel make_channel(uint32_t size, uint32_t pos);

// The visible screen of a mode as its pixels lie in video memory.
struct PixelLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;            // bytes from one row to the next
    uint32_t bytes_per_pixel = 0;  // 0 for a mode of 0 bits
    uint32_t bytes_read = 0;       // of each pixel, low byte first: at most 8
    Channel red, green, blue;      // unused in 8 bpp modes (the DAC)
};

PixelLayout pixel_layout(const CardMode& mode);

// The first `bytes` bytes at `pixel`, low byte first.
inline uint64_t read_pixel_value(const uint8_t* pixel, uint32_t bytes)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value |= uint64_t{pixel[i]} << (8 * i);
    return value;
}

inline uint8_t read_channel(const Channel& channel, uint64_t value)
{
    return channel.widen[(value >> channel.shift) & channel.mask];
}

// A 6-bit DAC value shown in 8 bits: (v << 2) | (v >> 4).
inline uint8_t widen_dac(uint8_t value) { return widen_bits(value & 0x3Fu, 6); }

}  // namespace pc
