// Whole rows of stored pixels in a screen's pixel form: the byte shuffles
// take the groups they can, one loop a form finishes the last few pixels.
// The row converters, the fit views' output stage and the display sink's
// full-colour rows share them, so each form is written once.
#pragma once

#include <cstdint>

#include "picture/pixel_shuffle.h"
#include "vesa/palette.h"

// Blue, green, red to red, green, blue (and back).
inline void swap_pixels_24(const uint8_t* in, uint8_t* out, uint32_t count) {
    const uint32_t done = shuffle_row<SWAP_24>(in, out, count);
    in += done * 3;
    out += done * 3;
    for (uint32_t i = done; i < count; ++i, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

// Three bytes to four, the fourth 0.
inline void widen_pixels_32(const uint8_t* in, uint8_t* out, uint32_t count) {
    const uint32_t done = shuffle_row<WIDEN_32>(in, out, count);
    in += done * 3;
    out += done * 4;
    for (uint32_t i = done; i < count; ++i, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0;
    }
}

// Three bytes to four with red and blue exchanged, the fourth 0.
inline void swap_widen_pixels_32(const uint8_t* in, uint8_t* out, uint32_t count) {
    const uint32_t done = shuffle_row<SWAP_WIDEN_32>(in, out, count);
    in += done * 3;
    out += done * 4;
    for (uint32_t i = done; i < count; ++i, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 0;
    }
}

// A grey level to g, g, g.
inline void grey_pixels_24(const uint8_t* in, uint8_t* out, uint32_t count) {
    const uint32_t done = shuffle_row<GREY_24>(in, out, count);
    out += done * 3;
    for (uint32_t i = done; i < count; ++i, out += 3) out[0] = out[1] = out[2] = in[i];
}

// A grey level to g, g, g, 0.
inline void grey_pixels_32(const uint8_t* in, uint8_t* out, uint32_t count) {
    const uint32_t done = shuffle_row<GREY_32>(in, out, count);
    out += done * 4;
    for (uint32_t i = done; i < count; ++i, out += 4) {
        out[0] = out[1] = out[2] = in[i];
        out[3] = 0;
    }
}

inline void put_word(uint8_t* out, uint16_t word) {
    out[0] = static_cast<uint8_t>(word & 0xFF);  // low byte first
    out[1] = static_cast<uint8_t>(word >> 8);
}

// Blue, green, red packed into 15- or 16-bit words by the mode's packing.
// The packing is held in a local: the loop stores through byte pointers,
// after which the compiler would read the global again.
inline void pack_colour_pixels_16(const uint8_t* in, uint8_t* out, uint32_t count) {
    const PixelPacking packing = pixel_packing;
    const uint32_t done = pack_colour_row(in, out, count, packing.red_shift, packing.green_loss);
    in += done * 3;
    out += done * 2;
    for (uint32_t i = done; i < count; ++i, in += 3, out += 2) put_word(out, pack_with(packing, in[2], in[1], in[0]));
}

// Grey levels packed into 15- or 16-bit words by the mode's packing.
inline void pack_grey_pixels_16(const uint8_t* in, uint8_t* out, uint32_t count) {
    const PixelPacking packing = pixel_packing;
    const uint32_t done = pack_grey_row(in, out, count, packing.red_shift, packing.green_loss);
    out += done * 2;
    for (uint32_t i = done; i < count; ++i, out += 2) put_word(out, pack_with(packing, in[i], in[i], in[i]));
}
