// The decoder's configuration from the options and the display, and the
// error manager whose messages are held back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/decoder.h"
#include "app/program.h"
#include "platform/machine.h"
#include "support/pictures.h"
#include "vesa/display_mode.h"
#include "vesa/messages.h"
#include "vesa/options.h"

namespace {

// The decoder parameters a case must end with. The cases fill this record by position, so the
// field order matters: two_pass and fancy share a type, and swapping them would still compile.
struct Expected {
    boolean quantize;
    int colours;
    J_DCT_METHOD dct;
    J_DITHER_MODE dither;
    J_COLOR_SPACE space;
    boolean two_pass;
    boolean fancy;
    unsigned denom;
    int grayscale;  // Options.grayscale afterwards
};

// In the cases, only one byte per pixel asks for quantisation, and 216 colours go only with -f at
// that depth. -f also overrides -d and -q: dither 2 and dct 2 still end as ordered dither and the
// fast DCT.
struct ConfigureCase {
    const char* name;
    uint32_t bytes_per_pixel;
    bool grey_file;
    void (*set)(Options&);
    Expected expected;
};

// The library's own defaults after jpeg_read_header, for comparison: no
// quantisation, 256 colours asked, accurate integer DCT, Floyd-Steinberg,
// two passes, fancy upsampling.
TEST(ConfigureDecoder, MapsOptionsAndDisplayOntoTheParameters) {
    // clang-format off
    const ConfigureCase cases[] = {
        {"8-bit, no options", 1, false, [](Options&) {},
         {TRUE, 256, JDCT_ISLOW, JDITHER_FS, JCS_RGB, TRUE, TRUE, 1, 0}},
        {"8-bit -f", 1, false, [](Options& o) { o.fast = 1; },
         {TRUE, 216, JDCT_IFAST, JDITHER_ORDERED, JCS_RGB, FALSE, FALSE, 1, 0}},
        {"8-bit -f -d2 -q2: the bundle wins", 1, false, [](Options& o) { o.fast = 1; o.dither = 2; o.dct = 2; },
         {TRUE, 216, JDCT_IFAST, JDITHER_ORDERED, JCS_RGB, FALSE, FALSE, 1, 0}},
        {"8-bit -o", 1, false, [](Options& o) { o.one_pass = 1; },
         {TRUE, 256, JDCT_ISLOW, JDITHER_FS, JCS_RGB, FALSE, TRUE, 1, 0}},
        {"8-bit -d0", 1, false, [](Options& o) { o.dither = 0; },
         {TRUE, 256, JDCT_ISLOW, JDITHER_NONE, JCS_RGB, TRUE, TRUE, 1, 0}},
        {"8-bit -d1", 1, false, [](Options& o) { o.dither = 1; },
         {TRUE, 256, JDCT_ISLOW, JDITHER_ORDERED, JCS_RGB, TRUE, TRUE, 1, 0}},
        {"24-bit, no options", 3, false, [](Options&) {},
         {FALSE, 256, JDCT_ISLOW, JDITHER_FS, JCS_RGB, TRUE, TRUE, 1, 0}},
        {"24-bit -f: no quantisation, no 216", 3, false, [](Options& o) { o.fast = 1; },
         {FALSE, 256, JDCT_IFAST, JDITHER_ORDERED, JCS_RGB, FALSE, FALSE, 1, 0}},
        {"16-bit -o: no quantisation", 2, false, [](Options& o) { o.one_pass = 1; },
         {FALSE, 256, JDCT_ISLOW, JDITHER_FS, JCS_RGB, FALSE, TRUE, 1, 0}},
        {"32-bit -q0", 4, false, [](Options& o) { o.dct = 0; },
         {FALSE, 256, JDCT_IFAST, JDITHER_FS, JCS_RGB, TRUE, TRUE, 1, 0}},
        {"24-bit -q2", 3, false, [](Options& o) { o.dct = 2; },
         {FALSE, 256, JDCT_FLOAT, JDITHER_FS, JCS_RGB, TRUE, TRUE, 1, 0}},
        {"24-bit -n", 3, false, [](Options& o) { o.no_fancy_upsampling = 1; },
         {FALSE, 256, JDCT_ISLOW, JDITHER_FS, JCS_RGB, TRUE, FALSE, 1, 0}},
        {"24-bit -r3", 3, false, [](Options& o) { o.scale_denominator = 3; },
         {FALSE, 256, JDCT_ISLOW, JDITHER_FS, JCS_RGB, TRUE, TRUE, 3, 0}},
        {"24-bit -r8", 3, false, [](Options& o) { o.scale_denominator = 8; },
         {FALSE, 256, JDCT_ISLOW, JDITHER_FS, JCS_RGB, TRUE, TRUE, 8, 0}},
        {"24-bit -g on a colour file", 3, false, [](Options& o) { o.grayscale = 1; },
         {FALSE, 256, JDCT_ISLOW, JDITHER_FS, JCS_GRAYSCALE, TRUE, TRUE, 1, 1}},
        {"24-bit, grey file without -g", 3, true, [](Options&) {},
         {FALSE, 256, JDCT_ISLOW, JDITHER_FS, JCS_GRAYSCALE, TRUE, TRUE, 1, 1}},
        {"8-bit, grey file without -g", 1, true, [](Options&) {},
         {TRUE, 256, JDCT_ISLOW, JDITHER_FS, JCS_GRAYSCALE, TRUE, TRUE, 1, 1}},
    };
    // clang-format on
    const std::vector<uint8_t> colour = support::encode_jpeg(support::make_photo(32, 24));
    // Nothing past the header is decoded, so the picture's content does not matter, only whether
    // it is colour or grey. Both files must outlive the loop, as jpeg_mem_src reads from them in
    // place.
    const std::vector<uint8_t> grey = support::encode_jpeg(support::make_grey(32, 24));
    pc::boot(pc::Config{});
    for (const ConfigureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // configure_decoder() also writes to the options: a grey file leaves grayscale at 1.
        // Without a reset for each case, that would turn the next colour file grey.
        reset_program();
        c.set(options);
        // The depth is written straight into the record, so no video mode has to be set. It comes
        // after reset_program(), so that the reset cannot undo it.
        display_mode.bytes_per_pixel = c.bytes_per_pixel;

        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        setup_error_manager(err);
        cinfo.err = &err;
        jpeg_create_decompress(&cinfo);
        const std::vector<uint8_t>& file = c.grey_file ? grey : colour;
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&cinfo, TRUE);
        // Must follow jpeg_read_header, which fills in the library's defaults and would overwrite
        // anything set before it.
        configure_decoder(&cinfo);

        const Expected& e = c.expected;
        EXPECT_EQ(e.quantize, cinfo.quantize_colors);
        EXPECT_EQ(e.colours, cinfo.desired_number_of_colors);
        EXPECT_EQ(e.dct, cinfo.dct_method);
        EXPECT_EQ(e.dither, cinfo.dither_mode);
        EXPECT_EQ(e.space, cinfo.out_color_space);
        EXPECT_EQ(e.two_pass, cinfo.two_pass_quantize);
        EXPECT_EQ(e.fancy, cinfo.do_fancy_upsampling);
        // The scale is scale_num / scale_denom, so -r3 means one third only while the numerator is
        // 1.
        EXPECT_EQ(1u, cinfo.scale_num);
        EXPECT_EQ(e.denom, cinfo.scale_denom);
        // For a grey file without -g this is 1 although the case left it at 0: the setup reports
        // the file's greyness back through the options.
        EXPECT_EQ(e.grayscale, options.grayscale);
        jpeg_destroy_decompress(&cinfo);
    }
}

// The capture must start before the printing, and fetching the text ends it, so stderr is free
// again for the next call.
std::string held_text() {
    testing::internal::CaptureStderr();
    print_held_messages();
    return testing::internal::GetCapturedStderr();
}

// Calls the output routine through the error manager, as the library does for its own messages. A
// text printed at once would be missing from held_text(), so the match also shows that it was
// held.
TEST(HoldDecoderMessage, HoldsTheFormattedTextOnALineOfItsOwn) {
    pc::boot(pc::Config{});
    reset_program();
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    setup_error_manager(err);
    cinfo.err = &err;
    jpeg_create_decompress(&cinfo);
    err.msg_code = 1003;  // no text for it in the library's table
    err.msg_parm.i[0] = 1003;
    (*err.output_message)(reinterpret_cast<j_common_ptr>(&cinfo));
    EXPECT_EQ(support::library_message(1003, 1003) + "\n", held_text());
    jpeg_destroy_decompress(&cinfo);
}

// jpeg_read_header does not return here: the error ends the child process. The message is only
// held at that point, so the atexit handler has to print it, and finding it on stderr shows that
// the handlers ran. The std::string matcher asks for exactly this text, not for a pattern.
TEST(ExitOnDecoderErrorDeathTest, AFatalErrorIsHeldPrintedAndEndsWith255) {
    // A JPEG stream begins with 0xFF 0xD8. The first two bytes here, 'G' (0x47) and 'I' (0x49),
    // are the ones the message quotes.
    const std::vector<uint8_t> not_jpeg = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_EXIT(
        {
            pc::boot(pc::Config{});
            std::atexit(print_held_messages);
            jpeg_decompress_struct cinfo;
            jpeg_error_mgr err;
            setup_error_manager(err);
            cinfo.err = &err;
            jpeg_create_decompress(&cinfo);
            jpeg_mem_src(&cinfo, not_jpeg.data(), static_cast<unsigned long>(not_jpeg.size()));
            jpeg_read_header(&cinfo, TRUE);
        },
        testing::ExitedWithCode(255),
        // The library's text for a stream without SOI, filled with 'G' and 'I'.
        testing::Matcher<const std::string&>(std::string("Not a JPEG file: starts with 0x47 0x49\n")));
}

}  // namespace
