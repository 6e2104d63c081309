// The display sink under the program's own decode: what the store, the
// screen and the palette hold after it in the modes' different forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/decode_passes.h"
#include "app/decoder.h"
#include "app/program.h"
#include "picture/image_store.h"
#include "picture/viewport.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/decode_run.h"
#include "support/pictures.h"
#include "vesa/bios_services.h"
#include "vesa/display_check.h"
#include "vesa/frame_buffer.h"
#include "vesa/messages.h"
#include "vesa/options.h"
#include "vesa/palette.h"
#include "view/display_sink.h"

namespace {

// The machine in `mode` of the default card, and the program's records fresh.
void start(uint32_t mode, const std::string& keys = "") {
    pc::Config config;
    config.key_script = keys;
    pc::boot(config);
    free_image_buffers();
    reset_program();
    check_display(mode);
    vbe_set_mode(mode);
}

// The library writes full colour straight into the store's rows: every
// width, also odd ones whose rows end inside a vector, in every full-colour
// depth and through the early pass of a multi-scan file, leaves the store
// blue, green, red and nothing written past its end (the small stores come
// from the host's heap, where the address checker sees their ends).
TEST(DisplaySink, StoresFullColourAsBlueGreenRed) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t width, height;
        bool progressive;
    };
    const Case cases[] = {
        {"16 bits, 80 x 60", 0x114, 80, 60, false},
        {"24 bits, 37 x 23", 0x112, 37, 23, false},
        {"24 bits, 1 x 5", 0x112, 1, 5, false},
        {"32 bits, 333 x 17", 0x120, 333, 17, false},
        {"15 bits, 45 x 31", 0x110, 45, 31, false},
        {"24 bits, progressive 101 x 500", 0x112, 101, 500, true},
        {"32 bits, progressive 59 x 7", 0x120, 59, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.mode);
        support::EncodeOptions encoding;
        encoding.progressive = c.progressive;
        const std::vector<uint8_t> jpeg = support::encode_jpeg(support::make_photo(c.width, c.height), encoding);
        const support::Decoded reference = support::reference_decode(jpeg);
        const size_t bytes = size_t{c.width} * c.height * 3;
        support::DecodeRun run;
        run.run(jpeg, c.progressive);
        ASSERT_EQ(c.progressive, run.preview_wanted);
        ASSERT_EQ(bytes, reference.samples.size());
        EXPECT_EQ(bytes, image_store.pixels_size);
        size_t wrong = 0;
        for (size_t i = 0; i < reference.samples.size(); i += 3) {
            wrong += image_store.pixels[i] != reference.samples[i + 2];
            wrong += image_store.pixels[i + 1] != reference.samples[i + 1];
            wrong += image_store.pixels[i + 2] != reference.samples[i];
        }
        EXPECT_EQ(0u, wrong);
        EXPECT_EQ(static_cast<int>(std::min(c.height, uint32_t{display_mode.height})), image_store.rows_drawn);
        EXPECT_EQ(image_store.pixels + bytes, image_store.write_pos);
    }
}

TEST(DisplaySink, StoresColourMapIndexesAndExportsTheMapIn8BitModes) {
    start(0x101);  // 640 x 480, 8 bits
    const std::vector<uint8_t> jpeg = support::encode_jpeg(support::make_photo(64, 48));
    support::DecodeRun run;
    run.run(jpeg, false);
    support::DecodeParams params;
    params.quantize = true;
    const support::Decoded reference = support::reference_decode(jpeg, params);
    ASSERT_EQ(64u * 48u, reference.samples.size());
    EXPECT_EQ(0, std::memcmp(image_store.pixels, reference.samples.data(), reference.samples.size()));

    const int colours = run.cinfo.actual_number_of_colors;
    EXPECT_EQ(static_cast<uint32_t>(colours) * 3, palette.filled);
    const uint8_t* dac = pc::dac();
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE("palette entry " + std::to_string(i));
        for (int c = 0; c < 3; ++c) EXPECT_EQ(i < colours ? run.cinfo.colormap[c][i] >> 2 : 0, dac[3 * i + c]);
    }
}

TEST(DisplaySink, StoresGreyLevelsNotIndexesAndLoadsTheRamp) {
    start(0x101);
    const std::vector<uint8_t> jpeg = support::encode_jpeg(support::make_grey(64, 48));
    support::DecodeRun run;
    run.run(jpeg, false);
    ASSERT_EQ(1, options.grayscale);
    for (size_t i = 0; i < 64u * 48u; ++i) {
        const uint8_t level = image_store.pixels[i];
        // Each stored value is a level of the grey map, not a small index into it.
        bool in_map = false;
        for (int m = 0; m < run.cinfo.actual_number_of_colors; ++m)
            in_map = in_map || run.cinfo.colormap[0][m] == level;
        ASSERT_TRUE(in_map) << "pixel " << i;
    }
    const uint8_t* dac = pc::dac();
    EXPECT_EQ(32, dac[3 * 128]);
    EXPECT_EQ(63, dac[3 * 255 + 2]);
}

TEST(DisplaySink, StoresEveryRowButDrawsOnlyTheScreensWorth) {
    start(0x112);  // 640 x 480, 24 bits
    const std::vector<uint8_t> jpeg = support::encode_jpeg(support::make_photo(40, 1000));
    support::DecodeRun run;
    run.run(jpeg, false);
    EXPECT_EQ(480, image_store.rows_drawn);
    EXPECT_EQ(image_store.pixels + 40u * 1000u * 3u, image_store.write_pos);
}

TEST(DisplaySinkDeathTest, EscWhileDecodingEndsWith255) {
    const std::vector<uint8_t> jpeg = support::encode_jpeg(support::make_photo(32, 32));
    EXPECT_EXIT(
        {
            start(0x112, "after:0 esc");
            std::atexit(print_held_messages);  // a decoder error would show here
            support::DecodeRun run;
            run.run(jpeg, false);
            std::exit(0);
        },
        testing::ExitedWithCode(255), testing::Matcher<const std::string&>(std::string()));
}

TEST(DisplaySink, OtherKeysWhileDecodingAreSwallowed) {
    start(0x112, "after:0 x after:0 space");
    const std::vector<uint8_t> jpeg = support::encode_jpeg(support::make_photo(32, 32));
    support::DecodeRun run;
    run.run(jpeg, false);
    EXPECT_EQ(32, image_store.rows_drawn);
    EXPECT_FALSE(pc::key_waiting());
}

}  // namespace
