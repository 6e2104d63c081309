// The display sink: the picture description, and what the store holds after
// a decode through the sink in the modes' different forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "app/decode_passes.h"
#include "app/decoder.h"
#include "app/program.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/pictures.h"
#include "vesa/bios_services.h"
#include "vesa/display_check.h"
#include "vesa/frame_buffer.h"
#include "vesa/messages.h"
#include "vesa/options.h"
#include "vesa/palette.h"
#include "view/display_sink.h"
#include "view/image_store.h"
#include "view/viewport.h"

namespace {

using Bytes = std::array<uint8_t, TARGA_HEADER_LENGTH>;

struct HeaderCase {
    const char* name;
    int image_type, map_length;
    uint32_t width, height;
    Bytes expected;
};

TEST(BuildTargaHeader, DescribesThePictureByteForByte) {
    // clang-format off
    const HeaderCase cases[] = {
        {"800x600 full colour", 2, 0, 800, 600,
         {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x03, 0x58, 0x02, 24, 0x20}},
        {"colour-mapped, 200 colours", 1, 200, 640, 480,
         {0, 1, 1, 0, 0, 200, 0, 24, 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 8, 0x20}},
        {"grey, 65535 wide", 3, 0, 65535, 1,
         {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x01, 0x00, 8, 0x20}},
    };
    // clang-format on
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes header;
        header.fill(0xEE);
        build_targa_header(header.data(), c.image_type, c.map_length, c.width, c.height);
        EXPECT_EQ(c.expected, header);
    }
}

// A decode driven as the program drives it, stopping before the library's
// object goes away so that its colour map can be compared.
struct SinkRun {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;

    // `with_preview`: through the early pass and the final one, as for a
    // multi-scan file; else the single pass.
    void decode(const std::vector<uint8_t>& jpeg, bool with_preview = false) {
        setup_error_manager(err);
        cinfo.err = &err;
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        configure_decoder(&cinfo);
        DisplaySink* sink = create_display_sink(&cinfo);
        sink->output_file = stdout;
        if (!with_preview) {
            decode_in_one_pass(&cinfo, sink);
            return;
        }
        ASSERT_TRUE(wants_preview(&cinfo));
        decode_with_preview(&cinfo, sink);
    }
    ~SinkRun() { jpeg_destroy_decompress(&cinfo); }
};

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
        SinkRun run;
        run.decode(jpeg, c.progressive);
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
    SinkRun run;
    run.decode(jpeg);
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
    SinkRun run;
    run.decode(jpeg);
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
    SinkRun run;
    run.decode(jpeg);
    EXPECT_EQ(480, image_store.rows_drawn);
    EXPECT_EQ(image_store.pixels + 40u * 1000u * 3u, image_store.write_pos);
}

TEST(DisplaySinkDeathTest, EscWhileDecodingEndsWith255) {
    const std::vector<uint8_t> jpeg = support::encode_jpeg(support::make_photo(32, 32));
    EXPECT_EXIT(
        {
            start(0x112, "after:0 esc");
            std::atexit(print_held_messages);  // a decoder error would show here
            SinkRun run;
            run.decode(jpeg);
            std::exit(0);
        },
        testing::ExitedWithCode(255), testing::Matcher<const std::string&>(std::string()));
}

TEST(DisplaySink, OtherKeysWhileDecodingAreSwallowed) {
    start(0x112, "after:0 x after:0 space");
    const std::vector<uint8_t> jpeg = support::encode_jpeg(support::make_photo(32, 32));
    SinkRun run;
    run.decode(jpeg);
    EXPECT_EQ(32, image_store.rows_drawn);
    EXPECT_FALSE(pc::key_waiting());
}

TEST(DisplaySinkDeathTest, APictureStoreTooLargeEndsWithV1) {
    EXPECT_EXIT(
        {
            start(0x112);
            std::atexit(print_held_messages);
            TargaHeader header;
            build_targa_header(header, 2, 0, 65500, 65500);
            accept_image_header(header, TARGA_HEADER_LENGTH);
        },
        testing::ExitedWithCode(1),
        testing::Matcher<const std::string&>(std::string("Insufficient memory (case V-1)\n")));
}

TEST(OpenImageStore, ALineBufferFailureReleasesThePixels) {
    pc::Config config;
    config.fail_sites = {"V-2"};
    pc::boot(config);
    free_image_buffers();
    reset_program();
    display_mode.width = 640, display_mode.height = 480, display_mode.bytes_per_pixel = 3;
    const uint64_t heap_before = pc::heap_in_use();
    EXPECT_EQ(-1, open_image_store(100, 50));
    EXPECT_EQ(nullptr, image_store.pixels);
    testing::internal::CaptureStderr();
    print_held_messages();
    EXPECT_EQ("Insufficient memory (case V-2)\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(heap_before, pc::heap_in_use()) << "the pixels were not released";
}

}  // namespace
