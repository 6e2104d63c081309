// The decode with an early view: which pictures get one, and that the store,
// the palette and the DAC end exactly as a single pass leaves them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "app/decode_passes.h"
#include "app/decoder.h"
#include "app/program.h"
#include "picture/image_store.h"
#include "picture/viewport.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "scale/reduction.h"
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

// The machine in `mode` of the default card, the program's records fresh,
// and the options a command line would have set.
void start(uint32_t mode, const std::function<void(Options&)>& set_options) {
    pc::boot(pc::Config{});
    // The buffers of the case before are freed while the records still point to them, hence ahead
    // of the reset.
    free_image_buffers();
    free_keep_mask();
    reset_program();
    // Set after the reset, which would wipe them, and before the display is checked, as options
    // from a command line would be.
    set_options(options);
    check_display(mode);
    vbe_set_mode(mode);
}

// Everything a decode leaves for the key loop.
struct Outcome {
    std::vector<uint8_t> stored;  // the used part of the store
    size_t written = 0;           // write position, from the start
    int rows_drawn = 0;
    int32_t rows_kept = 0;
    int32_t reduce_ratio = 0;
    Palette palette;
    std::vector<uint8_t> dac;
};

// Copies the results out of the global records, so it must run before the next start, which frees
// the store and resets the rest.
Outcome outcome() {
    Outcome o;
    // Widened to size_t first, so the product is not cut to 32 bits. A 700 x 500 picture takes
    // 1,050,000 bytes in full colour and 350,000 as indexes or grey.
    const size_t used = size_t{view_state.picture_width} * view_state.picture_height * store_pixel_size();
    o.stored.assign(image_store.pixels, image_store.pixels + used);
    // Kept as an offset, since the store may lie at another address in the second run.
    o.written = static_cast<size_t>(image_store.write_pos - image_store.pixels);
    o.rows_drawn = image_store.rows_drawn;
    o.rows_kept = rows_kept;
    o.reduce_ratio = reduction_ratio;
    o.palette = palette;
    // 256 entries of three bytes each.
    o.dac.assign(pc::dac(), pc::dac() + 768);
    return o;
}

// A progressive file spreads the picture over several scans, which is what makes a rough view
// possible before the last one is read.
std::vector<uint8_t> progressive(const support::Picture& picture) {
    support::EncodeOptions options;
    options.progressive = true;
    return support::encode_jpeg(picture, options);
}

// Asks for the decision alone, without decoding a pixel. Neighbouring cases differ in one thing:
// baseline at 8 bpp wants the early view, and -o, -f, -g or a grey picture each turns that off,
// while -f leaves it on for a progressive file.
TEST(WantsPreview, MultiScanFilesAndTheTwoPassMap) {
    const support::Picture photo = support::make_photo(48, 32, 3);
    const std::vector<uint8_t> baseline = support::encode_jpeg(photo);
    const std::vector<uint8_t> multi_scan = progressive(photo);
    const std::vector<uint8_t> grey = support::encode_jpeg(support::make_grey(48, 32, 3));
    support::EncodeOptions cmyk_options;
    cmyk_options.progressive = true;
    const std::vector<uint8_t> cmyk = support::encode_jpeg(support::make_cmyk(48, 32, 3), cmyk_options);
    // The picture is held by reference, so the encoded vectors above have to outlive the table.
    struct Case {
        const char* name;
        uint32_t mode;
        const std::vector<uint8_t>& jpeg;
        std::function<void(Options&)> set;
        bool wanted;
    };
    const Case cases[] = {
        {"baseline, 24 bpp: one pass as ever", 0x112, baseline, [](Options&) {}, false},
        {"progressive, 24 bpp", 0x112, multi_scan, [](Options&) {}, true},
        {"progressive, 16 bpp -f", 0x111, multi_scan, [](Options& o) { o.fast = 1; }, true},
        {"baseline, 8 bpp: the two-pass map", 0x101, baseline, [](Options&) {}, true},
        {"baseline, 8 bpp -o", 0x101, baseline, [](Options& o) { o.one_pass = 1; }, false},
        {"baseline, 8 bpp -f", 0x101, baseline, [](Options& o) { o.fast = 1; }, false},
        {"grey baseline, 8 bpp: one pass only for grey", 0x101, grey, [](Options&) {}, false},
        {"baseline, 8 bpp -g", 0x101, baseline, [](Options& o) { o.grayscale = 1; }, false},
        {"progressive CMYK, refused by the sink at once", 0x112, cmyk, [](Options&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh start for each case also undoes what a decode changes in the options: a grey
        // picture sets grayscale by itself.
        start(c.mode, c.set);
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        setup_error_manager(err);
        // The error manager has to be in place before the create call, which may already report an
        // error through it.
        cinfo.err = &err;
        jpeg_create_decompress(&cinfo);
        // The library reads from the vector without copying it, so the bytes must stay until the
        // object is destroyed.
        jpeg_mem_src(&cinfo, c.jpeg.data(), static_cast<unsigned long>(c.jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        // Reading the header fills in the library's default parameters, so the program's settings
        // have to come after it or they would be overwritten.
        configure_decoder(&cinfo);
        create_display_sink(&cinfo);
        EXPECT_EQ(c.wanted, wants_preview(&cinfo));
        jpeg_destroy_decompress(&cinfo);
    }
}

// Decodes each file twice from the same fresh state, once in a single pass and once with the early
// view, and compares all that is left behind.
TEST(DecodeWithPreview, LeavesWhatASinglePassLeaves) {
    // Larger both ways than the 640 x 480 modes, so there are rows and columns the screen cannot
    // show at full size.
    const support::Picture photo = support::make_photo(700, 500, 9);
    const std::vector<uint8_t> baseline = support::encode_jpeg(photo);
    const std::vector<uint8_t> multi_scan = progressive(photo);
    const std::vector<uint8_t> grey = progressive(support::make_grey(700, 500, 9));
    struct Case {
        const char* name;
        uint32_t mode;
        const std::vector<uint8_t>& jpeg;
        std::function<void(Options&)> set;
    };
    // clang-format off
    const Case cases[] = {
        {"progressive, 24 bpp", 0x112, multi_scan, [](Options&) {}},
        {"progressive, 24 bpp -z", 0x112, multi_scan, [](Options& o) { o.reduce = 1; }},
        {"progressive, 16 bpp -r3", 0x111, multi_scan, [](Options& o) { o.scale_denominator = 3; }},
        {"progressive, 8 bpp", 0x101, multi_scan, [](Options&) {}},
        {"progressive, 8 bpp -z", 0x101, multi_scan, [](Options& o) { o.reduce = 1; }},
        {"progressive, 8 bpp -o -d1", 0x101, multi_scan, [](Options& o) { o.one_pass = 1; o.dither = 1; }},
        {"progressive, 8 bpp -o", 0x101, multi_scan, [](Options& o) { o.one_pass = 1; }},
        {"progressive, 8 bpp -d0", 0x101, multi_scan, [](Options& o) { o.dither = 0; }},
        {"baseline, 8 bpp", 0x101, baseline, [](Options&) {}},
        {"grey progressive, 8 bpp", 0x101, grey, [](Options&) {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.mode, c.set);
        {
            support::DecodeRun single;
            single.run(c.jpeg, false);
        }
        // Taken before the second start, which frees this store.
        const Outcome expected = outcome();
        // Without this second start, the DAC and palette left by the first run could hide an entry
        // the second one fails to load.
        start(c.mode, c.set);
        {
            support::DecodeRun passes;
            passes.run(c.jpeg, true);
        }
        const Outcome actual = outcome();
        // Vector equality covers the length too, so a differing picture size fails here as well as
        // a wrong byte.
        EXPECT_TRUE(expected.stored == actual.stored) << "the store differs";
        EXPECT_EQ(expected.written, actual.written);
        EXPECT_EQ(expected.rows_drawn, actual.rows_drawn);
        EXPECT_EQ(expected.rows_kept, actual.rows_kept);
        EXPECT_EQ(expected.reduce_ratio, actual.reduce_ratio);
        EXPECT_EQ(0, std::memcmp(expected.palette.entries, actual.palette.entries, sizeof palette.entries));
        EXPECT_EQ(expected.palette.filled, actual.palette.filled);
        // The palette above is the program's record, this is what the card holds; either could be
        // stale while the other is right.
        EXPECT_TRUE(expected.dac == actual.dac) << "the DAC differs";
    }
}

// The DAC after the decode of a colour picture in an 8-bit mode holds the
// two-pass map the library makes for the whole picture, black beyond it.
TEST(DecodeWithPreview, TheDacEndsWithTheTwoPassMap) {
    const support::Picture photo = support::make_photo(300, 200, 4);
    // A baseline file gets the early view here as well, because of the two-pass map in an 8-bit
    // mode.
    for (const bool multi_scan : {false, true}) {
        SCOPED_TRACE(multi_scan ? "progressive" : "baseline");
        const std::vector<uint8_t> jpeg = multi_scan ? progressive(photo) : support::encode_jpeg(photo);
        support::DecodeParams params;
        params.quantize = true;
        const support::Decoded reference = support::reference_decode(jpeg, params);
        // Models the early view: a one-pass map with ordered dither, made from the first scan
        // alone.
        support::DecodeParams early = params;
        early.two_pass = false;
        early.dither = JDITHER_ORDERED;
        early.first_scan_only = true;
        const support::Decoded first_scan = support::reference_decode(jpeg, early);
        // Were the two maps equal, the test would pass even with the early map left in the DAC, so
        // it stops here instead.
        ASSERT_NE(reference.colormap[0], first_scan.colormap[0]) << "the early map must differ";
        start(0x101, [](Options&) {});
        {
            support::DecodeRun passes;
            passes.run(jpeg, true);
        }
        const uint8_t* dac = pc::dac();
        for (int i = 0; i < 256; ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            // The DAC takes six bits a colour, hence the shift by 2: 255 becomes 63 and 128
            // becomes 32. Green of entry 10 lies at byte 31.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(i < reference.colours ? reference.colormap[c][static_cast<size_t>(i)] >> 2 : 0,
                          dac[3 * i + c]);
        }
        // The right map is not enough: the stored indexes must belong to it too, one byte for each
        // of the 60,000 pixels, with none left from the early pass.
        EXPECT_EQ(0, std::memcmp(image_store.pixels, reference.samples.data(), reference.samples.size()));
    }
}

}  // namespace
