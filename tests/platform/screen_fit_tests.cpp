// The emulated screen fitted to a window or a desktop: the largest whole
// factor that fits, else as large as fits with its aspect, centred.

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/screen_fit.h"

namespace {

struct FitCase {
    const char* name;
    uint32_t screen_width, screen_height, area_width, area_height;
    uint32_t x, y, width, height;
    bool whole;
};

const FitCase FIT_CASES[] = {
    {"exactly once", 640, 480, 640, 480, 0, 0, 640, 480, true},
    {"twice, bars at the sides", 640, 480, 1400, 1000, 60, 20, 1280, 960, true},
    {"just under twice stays once", 640, 480, 1279, 959, 319, 239, 640, 480, true},
    {"wide and low: the height decides", 640, 480, 2000, 500, 680, 10, 640, 480, true},
    {"three times in a tall area", 320, 200, 1000, 2000, 20, 700, 960, 600, true},
    {"too wide: below one, the width decides", 1920, 1080, 1400, 1000, 0, 106, 1400, 787, false},
    {"too tall: below one, the height decides", 640, 480, 900, 300, 250, 0, 400, 300, false},
    {"odd margins halve rounding down", 640, 480, 641, 483, 0, 1, 640, 480, true},
    {"a sliver still shows a pixel", 1024, 768, 1, 1000, 0, 499, 1, 1, false},
    {"no area shows nothing", 640, 480, 0, 0, 0, 0, 0, 0, false},
};

TEST(ScreenFit, LargestWholeFactorElseAsLargeAsFits)
{
    for (const FitCase& c : FIT_CASES) {
        SCOPED_TRACE(c.name);
        const pc::ScreenFit fit = pc::fit_screen(c.screen_width, c.screen_height, c.area_width, c.area_height);
        EXPECT_EQ(fit.x, c.x);
        EXPECT_EQ(fit.y, c.y);
        EXPECT_EQ(fit.width, c.width);
        EXPECT_EQ(fit.height, c.height);
        EXPECT_EQ(fit.whole, c.whole);
    }
}

// Over many sizes: the screen lies within the area, keeps its aspect to
// within a pixel, and no larger whole factor would have fitted.
TEST(ScreenFit, AlwaysWithinTheAreaAspectKept)
{
    for (uint32_t sw : {320u, 640u, 1024u, 1920u})
        for (uint32_t sh : {200u, 480u, 768u, 1080u})
            for (uint32_t aw = 1; aw < 3000; aw += 137)
                for (uint32_t ah = 1; ah < 3000; ah += 151) {
                    const pc::ScreenFit fit = pc::fit_screen(sw, sh, aw, ah);
                    ASSERT_LE(fit.x + fit.width, aw);
                    ASSERT_LE(fit.y + fit.height, ah);
                    ASSERT_LE(aw - fit.width - 2 * fit.x, 1u);  // centred
                    ASSERT_LE(ah - fit.height - 2 * fit.y, 1u);
                    const uint64_t cross = uint64_t{fit.width} * sh, other = uint64_t{fit.height} * sw;
                    ASSERT_LE(cross > other ? cross - other : other - cross, uint64_t{std::max(sw, sh)})
                        << sw << "x" << sh << " in " << aw << "x" << ah;
                    const uint32_t whole = std::min(aw / sw, ah / sh);
                    if (whole >= 1) {
                        ASSERT_TRUE(fit.whole);
                        ASSERT_EQ(fit.width, sw * whole);
                    } else {
                        ASSERT_FALSE(fit.whole);
                        // One side touches the area.
                        ASSERT_TRUE(fit.width == aw || fit.height == ah);
                    }
                }
}

}  // namespace
