// Shared set-up for the display-layer tests: a freshly booted emulated PC
// with a card of chosen modes, the program's records back at their start
// values, and readers for what the BIOS log recorded.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "vesa/display_check.h"
#include "vesa/display_records.h"
#include "vesa/frame_buffer.h"
#include "vesa/options.h"
#include "vesa/palette.h"

namespace vesa_test {

inline pc::CardMode card_mode(uint16_t number, uint16_t width, uint16_t height, uint8_t bpp, uint32_t pitch,
                              uint16_t gran_kb = 64)
{
    pc::CardMode mode;
    mode.number = number;
    mode.width = width;
    mode.height = height;
    mode.bpp = bpp;
    mode.pitch = pitch;
    mode.gran_kb = gran_kb;
    mode.winsize_kb = gran_kb;  // a window no larger than one bank
    return mode;
}

// Boots the PC with `modes` on an otherwise default card; `adjust` may change
// the rest of the configuration first.
inline void boot_with(const std::vector<pc::CardMode>& modes, const std::function<void(pc::Config&)>& adjust = nullptr)
{
    pc::Config config;
    if (!modes.empty()) config.card.modes = modes;
    if (adjust) adjust(config);
    pc::boot(config);
    reset_display_records();
}

// The display record as the display check would fill it for `mode`.
inline void use_mode(const pc::CardMode& mode)
{
    display_mode.width = mode.width;
    display_mode.height = mode.height;
    display_mode.bits_per_pixel = mode.bpp;
    display_mode.bytes_per_pixel = (mode.bpp + 7u) / 8u;
    display_mode.bytes_per_line = mode.pitch;
    display_mode.granularity = mode.gran_kb * 1024u;
    display_mode.window_base = mode.seg * 16u;
    display_mode.mode_number = mode.number;
}

inline std::vector<std::string> log_since(size_t mark)
{
    const std::vector<std::string>& log = pc::bios_log();
    return std::vector<std::string>(log.begin() + static_cast<long>(mark), log.end());
}

// The window positions that 4F05h calls set since `mark`, in order.
inline std::vector<int> windows_set_since(size_t mark)
{
    std::vector<int> windows;
    for (const std::string& line : log_since(mark)) {
        unsigned position = 0;
        if (std::sscanf(line.c_str(), "INT10 AX=4F05 BX=0000 CX=%*4x DX=%4x", &position) == 1)
            windows.push_back(static_cast<int>(position));
    }
    return windows;
}

}  // namespace vesa_test
