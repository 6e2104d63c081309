// The view model itself against small cases worked out by hand, so that the
// end-to-end comparisons rest on a model that is known to be right: area
// averaging and interpolation of a few samples, the quarter turn, pixel
// replication and the magnified view's geometry.

#include <gtest/gtest.h>

#include "support/view_model.h"

using namespace support;

namespace {

// A grey picture of the given rows, as the viewer would hold it in 24 bpp.
Decoded grey_rows(const std::vector<std::vector<uint8_t>>& rows)
{
    Decoded d;
    d.height = static_cast<uint32_t>(rows.size());
    d.width = static_cast<uint32_t>(rows[0].size());
    d.components = 1;
    for (const auto& row : rows) d.samples.insert(d.samples.end(), row.begin(), row.end());
    return d;
}

std::vector<std::vector<uint8_t>> screen_rows(const RgbImage& screen)
{
    std::vector<std::vector<uint8_t>> rows(screen.height);
    for (uint32_t y = 0; y < screen.height; ++y)
        for (uint32_t x = 0; x < screen.width; ++x) rows[y].push_back(screen.rgb[(size_t{y} * screen.width + x) * 3]);
    return rows;
}

using Rows = std::vector<std::vector<uint8_t>>;

TEST(ViewModel, FitScalingByHand)
{
    struct Case {
        const char* name;
        Rows picture;
        uint32_t screen_w, screen_h;
        bool shrinks;
        Rows shown;
    };
    const Rows across = {
        {10, 20, 30, 40, 50}, {10, 20, 30, 40, 50}, {10, 20, 30, 40, 50}, {10, 20, 30, 40, 50}, {10, 20, 30, 40, 50}};
    const Rows down = {
        {10, 10, 10, 10, 10}, {20, 20, 20, 20, 20}, {30, 30, 30, 30, 30}, {40, 40, 40, 40, 40}, {50, 50, 50, 50, 50}};
    // clang-format off
    const Case cases[] = {
        {"10..50 shrunk to two across", across, 2, 2, true, {{18, 42}, {18, 42}}},
        {"10..50 shrunk to two down", down, 2, 2, true, {{18, 18}, {42, 42}}},
        {"a uniform 255 stays 255", {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}, 2, 2, true,
         {{255, 255}, {255, 255}}},
        {"0, 90 enlarged to three across", {{0, 90}, {0, 90}}, 3, 3, false,
         {{0, 45, 90}, {0, 45, 90}, {0, 45, 90}}},
        {"0, 90 enlarged to three down", {{0, 0}, {90, 90}}, 3, 3, false,
         {{0, 0, 0}, {45, 45, 45}, {90, 90, 90}}},
        {"10..40 enlarged to six across", {{10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40},
                                           {10, 20, 30, 40}},
         6, 6, false, Rows(6, {10, 15, 20, 30, 35, 40})},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModel m(grey_rows(c.picture), VideoMode{c.screen_w, c.screen_h, 24, false});
        if (c.shrinks) m.shrink();
        else m.enlarge();
        EXPECT_EQ(screen_rows(m.screen()), c.shown);
    }
}

TEST(ViewModel, TurnAndMagnifyByHand)
{
    // 1 2 3 / 4 5 6 turned clockwise: (4, 1), (5, 2), (6, 3).
    ViewModel turned(grey_rows({{1, 2, 3}, {4, 5, 6}}), VideoMode{2, 3, 24, false});
    turned.rotate().normal(0, 0);
    EXPECT_EQ(screen_rows(turned.screen()), (Rows{{4, 1}, {5, 2}, {6, 3}}));
    for (int i = 0; i < 3; ++i) turned.rotate();
    EXPECT_EQ(turned.picture().width, 3u) << "four turns give the picture back";
    EXPECT_EQ(turned.picture().at(2, 1)[0], 6);

    // Factor 2 of a 2 x 2 picture on a 5 x 5 screen: 4 x 4 at (0, 0), the
    // last column and row blank; at factor 3 on 7 x 7: 6 x 6 at (0, 0).
    ViewModel twice(grey_rows({{1, 2}, {3, 4}}), VideoMode{5, 5, 24, false});
    twice.magnified(2, 0, 0);
    EXPECT_EQ(screen_rows(twice.screen()),
              (Rows{{1, 1, 2, 2, 0}, {1, 1, 2, 2, 0}, {3, 3, 4, 4, 0}, {3, 3, 4, 4, 0}, {0, 0, 0, 0, 0}}));
    ViewModel thrice(grey_rows({{9, 8, 7}, {6, 5, 4}, {3, 2, 1}}), VideoMode{7, 7, 24, false});
    thrice.magnified(3, 1, 1, 1);
    EXPECT_EQ(content_box(thrice.screen()), (Box{0, 0, 6, 3})) << "one picture row drawn";
    EXPECT_EQ(screen_rows(thrice.screen())[0], (std::vector<uint8_t>{5, 5, 5, 4, 4, 4, 0}));
}

}  // namespace
