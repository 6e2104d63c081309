// The VGA BIOS's default 256-colour palette, as every mode set loads it into
// the DAC: 16 EGA colours, 16 greys, 9 hue wheels of 24 colours (three
// intensities by three saturations) and 8 black entries; 6-bit values.

#include <cstring>

#include "platform/machine_state.h"

namespace pc::detail {
namespace {

const uint8_t EGA_COLOURS[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
};

const uint8_t GREYS[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                           0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

// The five channel levels of each wheel, from its lowest to its highest.
const uint8_t WHEEL_LEVELS[9][5] = {
    {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
};

// Which level each channel takes at the 24 steps round the wheel, from blue
// through magenta, red, yellow, green and cyan back towards blue.
const uint8_t WHEEL_RED[24] = {0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t WHEEL_GREEN[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 2, 1};
const uint8_t WHEEL_BLUE[24] = {4, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4};

}  // namespace

void load_default_palette(uint8_t* dac)
{
    std::memset(dac, 0, 768);
    std::memcpy(dac, EGA_COLOURS, sizeof EGA_COLOURS);
    for (int i = 0; i < 16; ++i) std::memset(dac + (16 + i) * 3, GREYS[i], 3);
    for (int wheel = 0; wheel < 9; ++wheel)
        for (int step = 0; step < 24; ++step) {
            uint8_t* entry = dac + (32 + wheel * 24 + step) * 3;
            entry[0] = WHEEL_LEVELS[wheel][WHEEL_RED[step]];
            entry[1] = WHEEL_LEVELS[wheel][WHEEL_GREEN[step]];
            entry[2] = WHEEL_LEVELS[wheel][WHEEL_BLUE[step]];
        }
}

}  // namespace pc::detail
