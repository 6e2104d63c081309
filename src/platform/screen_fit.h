// Where the emulated screen lies in a window or on a desktop: scaled to fit,
// aspect kept, centred.
#pragma once

#include <cstdint>

namespace pc {

// The screen's place in an area: `whole` when it is scaled by a whole
// factor (pixels repeated), else by the largest factor below one that fits
// (smoothly).
struct ScreenFit {
    uint32_t x = 0, y = 0;           // from the area's top-left corner
    uint32_t width = 0, height = 0;  // at least 1 in an area of at least 1 x 1
    bool whole = true;
};

// A `screen_width` x `screen_height` screen in an `area_width` x
// `area_height` area: by the largest whole factor that fits; when not even
// the screen itself fits, as large as fits with its aspect (each side
// rounded down); centred, the margins halved rounding down.
ScreenFit fit_screen(uint32_t screen_width, uint32_t screen_height, uint32_t area_width, uint32_t area_height);

}  // namespace pc
