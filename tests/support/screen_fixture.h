// What the picture, viewing and scaling tests share: a fresh emulated PC per
// test, a display mode either filled by hand or really entered, a capturing
// row writer, and reading pixels back out of video memory. The scaling
// views' own buffers and records are scale_fixture.h's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/image_store.h"
#include "picture/picture_records.h"
#include "picture/pixel_form.h"
#include "picture/viewport.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "vesa/display_check.h"
#include "vesa/display_records.h"
#include "vesa/frame_buffer.h"
#include "vesa/messages.h"
#include "vesa/options.h"
#include "vesa/palette.h"

namespace view_test {

// One call of a row writer, with a copy of the pixels it was handed.
struct WrittenRun {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
};

inline std::vector<WrittenRun>& written_runs()
{
    static std::vector<WrittenRun> runs;
    return runs;
}

inline int capture_run(uint32_t x, uint32_t y, uint32_t count, uint8_t* pixels)
{
    const size_t bytes = static_cast<size_t>(count) * display_mode.bytes_per_pixel;
    written_runs().push_back({x, y, count, std::vector<uint8_t>(pixels, pixels + bytes)});
    return 0;
}

// The last held-back message, or empty.
inline std::string last_message()
{
    if (message_queue.count == 0) return {};
    return message_queue.messages[message_queue.count - 1];
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { boot({}); }

    void TearDown() override
    {
        release_buffers();
        reset_records();
    }

    // What a test may leave allocated: here the store of the last store_picture.
    virtual void release_buffers() { release_store(); }

    // The records of the floors under test, as at process start.
    virtual void reset_records()
    {
        reset_display_records();
        reset_picture_records();
    }

    // The heap in use apart from the picture store.
    static uint64_t heap_beside_store() { return pc::heap_in_use() - image_store.pixels_size; }

    // The store of the last store_picture, if it is still there.
    static void release_store()
    {
        pc::heap_free(image_store.pixels);
        image_store.pixels = nullptr;
    }

    // A fresh machine and fresh program state; keys and failing sites as given.
    void boot(const std::string& keys, std::vector<std::string> fail_sites = {})
    {
        release_buffers();
        pc::Config config;
        config.key_script = keys;
        config.fail_sites = std::move(fail_sites);
        pc::boot(config);
        reset_records();
        written_runs().clear();
    }

    // A screen described by hand, for code that writes through a row writer.
    static void describe_screen(uint32_t width, uint32_t height, uint32_t bits)
    {
        display_mode.width = width;
        display_mode.height = height;
        display_mode.bits_per_pixel = bits;
        display_mode.bytes_per_pixel = (bits + 7) / 8;
        display_mode.bytes_per_line = width * display_mode.bytes_per_pixel;
        choose_pixel_packing(bits);
    }

    // A real VESA mode of the default card, entered and cleared.
    static void enter_mode(uint32_t mode)
    {
        check_display(mode);
        enter_display_mode(mode);
        clear_screen();
    }

    // The bytes of screen pixel (x, y) in the mode in force.
    static std::vector<uint8_t> screen_pixel(uint32_t x, uint32_t y)
    {
        const uint8_t* at = pc::video_memory() + static_cast<size_t>(y) * display_mode.bytes_per_line +
                            static_cast<size_t>(x) * display_mode.bytes_per_pixel;
        return std::vector<uint8_t>(at, at + display_mode.bytes_per_pixel);
    }

    // Puts a picture in the store (its rows one or three bytes a pixel, as
    // the pixel form stores them, in a heap block of W x H x 3 as the sink
    // allocates; `picture_` keeps a copy), places it and picks the pixel
    // form and the converter as the sink does.
    void store_picture(uint32_t width, uint32_t height, const std::vector<uint8_t>& stored)
    {
        picture_.assign(static_cast<size_t>(width) * height * 3, 0);
        std::copy(stored.begin(), stored.end(), picture_.begin());
        line_.assign(static_cast<size_t>(std::max(width, height)) * 4, 0xEE);
        release_store();
        image_store.pixels = static_cast<uint8_t*>(pc::heap_alloc(picture_.size(), nullptr));
        std::copy(picture_.begin(), picture_.end(), image_store.pixels);
        image_store.line_buffer = line_.data();
        image_store.pixels_size = picture_.size();
        set_view(width, height);
        choose_pixel_form();
        choose_row_converter();
    }

    std::vector<uint8_t> picture_;
    std::vector<uint8_t> line_;
};

}  // namespace view_test
