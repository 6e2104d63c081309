// A band of stored rows put into an upright store as columns, against the
// plain rule worked out pixel by pixel: every band size up to the largest,
// widths on both sides of the shuffle's reach, columns side by side and
// apart, both row orders, one and three bytes a pixel. The store around the
// band's columns must stay as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture/band_placement.h"
#include "picture/upright.h"

namespace {

struct Case {
    uint32_t fill, width;
    bool side_by_side, rows_reversed;
};

template <uint32_t S>
void check(const Case& c) {
    const uint32_t upright_width = 3 * UPRIGHT_BAND_ROWS + 7;  // room for columns apart
    std::vector<std::vector<uint8_t>> band(c.fill, std::vector<uint8_t>(size_t{c.width} * S));
    std::vector<const uint8_t*> sources;
    std::vector<uint32_t> columns;
    for (uint32_t k = 0; k < c.fill; ++k) {
        for (size_t i = 0; i < band[k].size(); ++i) band[k][i] = static_cast<uint8_t>(k * 37 + i * 11 + 5);
        sources.push_back(band[k].data());
        columns.push_back(c.side_by_side ? 3 + k : 1 + 3 * k);
    }
    std::vector<uint8_t> store(size_t{upright_width} * c.width * S, 0xEE);
    const BandPlacement p{sources.data(),  columns.data(), c.fill, c.width, store.data(), uint64_t{upright_width} * S,
                          c.rows_reversed, c.side_by_side};
    place_band_rows<S, UPRIGHT_BAND_ROWS>(p);
    std::vector<uint8_t> expected(store.size(), 0xEE);
    for (uint32_t x = 0; x < c.width; ++x) {
        const uint32_t row = c.rows_reversed ? c.width - 1 - x : x;
        for (uint32_t k = 0; k < c.fill; ++k)
            for (uint32_t b = 0; b < S; ++b)
                expected[(size_t{row} * upright_width + columns[k]) * S + b] = band[k][size_t{x} * S + b];
    }
    ASSERT_EQ(store, expected) << S << " bytes a pixel, " << c.fill << " rows, " << c.width << " wide"
                               << (c.side_by_side ? ", side by side" : ", apart")
                               << (c.rows_reversed ? ", rows reversed" : "");
}

TEST(BandPlacement, EveryFillAndWidthAgainstThePlainRule) {
    for (uint32_t fill = 1; fill <= UPRIGHT_BAND_ROWS; ++fill)
        for (const uint32_t width : {1u, 5u, 6u, 7u, 9u, 10u, 13u, 64u})
            for (const bool side_by_side : {true, false})
                for (const bool reversed : {false, true}) {
                    check<3>({fill, width, side_by_side, reversed});
                    check<1>({fill, width, side_by_side, reversed});
                }
}

}  // namespace
