// Fitting the emulated screen to a window or a desktop.

#include "platform/screen_fit.h"

#include <algorithm>

namespace pc {

// Takes a whole-number enlargement when one fits, otherwise shrinks to the tighter side, then
// centres the result, all in 64-bit integers so that products of two 32-bit sides cannot overflow.
ScreenFit fit_screen(uint32_t screen_width, uint32_t screen_height, uint32_t area_width, uint32_t area_height)
{
    ScreenFit fit;
    // A zero screen side counts as 1, which keeps the divisions below defined.
    const uint64_t sw = std::max<uint32_t>(screen_width, 1), sh = std::max<uint32_t>(screen_height, 1);
    const uint64_t aw = area_width, ah = area_height;
    const uint64_t factor = std::min(aw / sw, ah / sh);
    uint64_t w = 0, h = 0;
    if (factor >= 1) {
        w = sw * factor;
        h = sh * factor;
    } else if (aw * sh <= ah * sw) {
        // The width is the tighter side.
        w = aw;
        // 640 x 480 in 320 x 400: w = 320, h = 480 * 320 / 640 = 240, and y becomes 80.
        h = sh * aw / sw;
        fit.whole = false;
    } else {
        h = ah;
        w = sw * ah / sh;
        fit.whole = false;
    }
    // Raising a side in an empty area would make `aw - w` or `ah - h` wrap.
    if (aw > 0 && ah > 0) {
        w = std::max<uint64_t>(w, 1);
        h = std::max<uint64_t>(h, 1);
    }
    fit.width = static_cast<uint32_t>(w);
    fit.height = static_cast<uint32_t>(h);
    fit.x = static_cast<uint32_t>((aw - w) / 2);
    fit.y = static_cast<uint32_t>((ah - h) / 2);
    return fit;
}

}  // namespace pc
