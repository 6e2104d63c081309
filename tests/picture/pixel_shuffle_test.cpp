// The byte shuffles behind the row converters and the display sink: the
// pixels they report done hold exactly what the per-pixel rules give, and
// nothing is written past the row, for every row length around the step
// sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/pixel_shuffle.h"

namespace {

// Fills the output before each shuffle runs, so a byte past the row that no longer holds this
// value was written by the shuffle.
constexpr uint8_t GUARD = 0xA5;

// Repeatable bytes: the same seed gives the same row, so a failing length fails again on the next
// run.
std::vector<uint8_t> noise(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so the byte is taken from
        // bits 16 to 23.
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// One pixel by the rules of the converters, written out by hand.
using PixelRule = std::function<std::vector<uint8_t>(const uint8_t* in)>;
using Shuffle = std::function<uint32_t(const uint8_t* in, uint8_t* out, uint32_t count)>;

// in_size and out_size are bytes a pixel. The shuffle returns how many pixels it finished, counted
// from the left, which may be fewer than count; rule gives the out_size bytes due for one input
// pixel.
struct Case {
    const char* name;
    uint32_t in_size, out_size;
    Shuffle shuffle;
    PixelRule rule;
};

// Shifts 11 and 2 give 5:6:5, 10 and 3 give 5:5:5; green starts at bit 5 in both. Grey 200 in
// 5:6:5 is 25 << 11 | 50 << 5 | 25 = 0xCE59.
uint16_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t red_shift, uint32_t green_loss) {
    return static_cast<uint16_t>((r >> 3) << red_shift | (g >> green_loss) << 5 | (b >> 3));
}

// Low byte first whatever the host's byte order: 0xCE59 becomes 0x59, 0xCE.
std::vector<uint8_t> word(uint16_t w) { return {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}; }

TEST(PixelShuffle, DonePixelsFollowThePixelRulesAndNothingPassesTheRow) {
    // clang-format off
    const Case cases[] = {
        {"blue, green, red exchanged", 3, 3, shuffle_row<SWAP_24>,
         [](const uint8_t* p) { return std::vector<uint8_t>{p[2], p[1], p[0]}; }},
        {"widened to four bytes", 3, 4, shuffle_row<WIDEN_32>,
         [](const uint8_t* p) { return std::vector<uint8_t>{p[0], p[1], p[2], 0}; }},
        {"exchanged and widened", 3, 4, shuffle_row<SWAP_WIDEN_32>,
         [](const uint8_t* p) { return std::vector<uint8_t>{p[2], p[1], p[0], 0}; }},
        {"grey to three bytes", 1, 3, shuffle_row<GREY_24>,
         [](const uint8_t* p) { return std::vector<uint8_t>{p[0], p[0], p[0]}; }},
        {"grey to four bytes", 1, 4, shuffle_row<GREY_32>,
         [](const uint8_t* p) { return std::vector<uint8_t>{p[0], p[0], p[0], 0}; }},
        {"grey packed 5:6:5", 1, 2,
         [](const uint8_t* in, uint8_t* out, uint32_t n) { return pack_grey_row(in, out, n, 11, 2); },
         [](const uint8_t* p) { return word(pack(p[0], p[0], p[0], 11, 2)); }},
        {"grey packed 5:5:5", 1, 2,
         [](const uint8_t* in, uint8_t* out, uint32_t n) { return pack_grey_row(in, out, n, 10, 3); },
         [](const uint8_t* p) { return word(pack(p[0], p[0], p[0], 10, 3)); }},
        {"colour packed 5:6:5", 3, 2,
         [](const uint8_t* in, uint8_t* out, uint32_t n) { return pack_colour_row(in, out, n, 11, 2); },
         [](const uint8_t* p) { return word(pack(p[2], p[1], p[0], 11, 2)); }},
        {"colour packed 5:5:5", 3, 2,
         [](const uint8_t* in, uint8_t* out, uint32_t n) { return pack_colour_row(in, out, n, 10, 3); },
         [](const uint8_t* p) { return word(pack(p[2], p[1], p[0], 10, 3)); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Length 0 is included: the shuffle must then report 0 pixels and leave every guard byte
        // alone.
        for (uint32_t count = 0; count <= 70; ++count) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " pixels");
            const std::vector<uint8_t> in = noise(size_t{count} * c.in_size, count * 7 + c.out_size);
            std::vector<uint8_t> out(size_t{count} * c.out_size + 64, GUARD);
            const uint32_t done = c.shuffle(in.data(), out.data(), count);
            // Must come before the loop, which trusts done as its bound for reading both buffers.
            ASSERT_LE(done, count);
            for (uint32_t i = 0; i < done; ++i) {
                const std::vector<uint8_t> expected = c.rule(in.data() + size_t{i} * c.in_size);
                const std::vector<uint8_t> got(out.begin() + size_t{i} * c.out_size,
                                               out.begin() + size_t{i + 1} * c.out_size);
                ASSERT_EQ(expected, got) << "pixel " << i;
            }
            // Starts at count, not done: bytes between the last finished pixel and the row's end
            // are not compared, so a shuffle may leave anything there.
            for (size_t b = size_t{count} * c.out_size; b < out.size(); ++b)
                ASSERT_EQ(GUARD, out[b]) << "byte " << b << " past the row";
        }
    }
}

// A long row is done almost whole, so the per-pixel loops are only a tail.
TEST(PixelShuffle, LongRowsLeaveOnlyAShortTail) {
    // Only this test needs the skip; the one above accepts any done up to count, even 0.
    if (!have_byte_shuffle()) GTEST_SKIP() << "no byte shuffle on this processor";
    // Sized for the widest forms used below, three bytes in and four out. Only the returned counts
    // matter, not the bytes.
    std::vector<uint8_t> in(1280 * 3, 1), out(1280 * 4);
    // At most 6 of the 1280 pixels may be left over, so at least 1274 must be done.
    EXPECT_GE(shuffle_row<SWAP_24>(in.data(), out.data(), 1280), 1280u - 6);
    EXPECT_GE(shuffle_row<GREY_32>(in.data(), out.data(), 1280), 1280u - 16);
    EXPECT_GE(pack_colour_row(in.data(), out.data(), 1280, 11, 2), 1280u - 8);
}

}  // namespace
