// The display sink's own pieces: the picture description it builds and the
// opening of the image store, with its failures.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "picture/image_store.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "vesa/bios_services.h"
#include "vesa/display_check.h"
#include "vesa/display_mode.h"
#include "vesa/messages.h"
#include "view/display_sink.h"
#include "view/view_records.h"

namespace {

using Bytes = std::array<uint8_t, TARGA_HEADER_LENGTH>;

// Compares built picture headers byte by byte, and drives the opening of the image store into two
// memory failures: one ends the process, the other returns -1 with the pixels released. Both
// failure tests read the held-back message to tell which allocation failed. The machine and the
// view records are shared state, so these tests boot afresh and free the image buffers first.
struct HeaderCase {
    const char* name;
    int image_type, map_length;
    uint32_t width, height;
    Bytes expected;
};

// Sizes are stored low byte first: 800 is 0x0320 and appears as 0x20, 0x03.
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
        // A non-zero fill exposes any byte the builder leaves unset, which could otherwise pass as
        // one of the many expected zeros.
        header.fill(0xEE);
        build_targa_header(header.data(), c.image_type, c.map_length, c.width, c.height);
        EXPECT_EQ(c.expected, header);
    }
}

// The machine in `mode` of the default card, and the program's records fresh.
void start(uint32_t mode) {
    pc::boot(pc::Config{});
    free_image_buffers();
    reset_view_records();
    check_display(mode);
    vbe_set_mode(mode);
}

// 65500 x 65500 is 4290250000 pixels, just under 2^32, so with more than one byte a pixel the size
// no longer fits in 32 bits. The messages are printed by an exit handler, which is how the text
// reaches the stderr that EXPECT_EXIT matches.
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
    reset_view_records();
    // Set by hand because this test does not go through start(), which checks the display.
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
