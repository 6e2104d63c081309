// The JPEG decoder: the error manager whose messages are held back, the
// decompression parameters taken from the options and the display, and the
// loop that pulls rows out of the library into the display sink.
#include "app/decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/decode_passes.h"
#include "vesa/display_mode.h"
#include "vesa/messages.h"
#include "vesa/options.h"
#include "view/display_sink.h"

namespace {

constexpr int QUANTISED_COLOURS = 256;
constexpr int FAST_COLOURS = 216;

constexpr J_DCT_METHOD DCT_BY_OPTION[] = {JDCT_IFAST, JDCT_ISLOW, JDCT_FLOAT};
constexpr J_DITHER_MODE DITHER_BY_OPTION[] = {JDITHER_NONE, JDITHER_ORDERED, JDITHER_FS};

}  // namespace

DecoderEnd decoder_end;

// The library's fatal error: hold its text, release the object, exit 255.
void exit_on_decoder_error(j_common_ptr cinfo) {
    decoder_end.failed = true;
    decoder_end.fatal_code = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, decoder_end.fatal_text);
    (*cinfo->err->output_message)(cinfo);
    jpeg_destroy(cinfo);
    std::exit(255);
}

// Nothing may reach the screen while graphics is up: the text is held back,
// with a line end of its own, and kept even when the heap is full.
static_assert(JMSG_LENGTH_MAX + 1 <= KEPT_MESSAGE_LENGTH, "a decoder text and its line end fit a kept cell");
void hold_decoder_message(j_common_ptr cinfo) {
    if (!decoder_end.failed && decoder_end.first_warning_code < 0)
        decoder_end.first_warning_code = cinfo->err->msg_code;
    char text[JMSG_LENGTH_MAX + 1];  // room for the line end behind the longest text
    (*cinfo->err->format_message)(cinfo, text);
    const size_t length = std::strlen(text);
    text[length] = '\n';
    text[length + 1] = '\0';
    hold_kept_message(text);
}

void setup_error_manager(jpeg_error_mgr& err) {
    jpeg_std_error(&err);
    err.error_exit = exit_on_decoder_error;
    err.output_message = hold_decoder_message;
}

// After jpeg_read_header; later steps override earlier ones.
void configure_decoder(j_decompress_ptr cinfo) {
    decoder_end.colour_space = cinfo->jpeg_color_space;
    decoder_end.width = cinfo->image_width;
    decoder_end.height = cinfo->image_height;
    const bool palette_mode = display_mode.bytes_per_pixel == 1;
    if (palette_mode) {
        cinfo->quantize_colors = TRUE;
        cinfo->desired_number_of_colors = QUANTISED_COLOURS;
    }
    cinfo->dct_method = DCT_BY_OPTION[options.dct];
    cinfo->dither_mode = DITHER_BY_OPTION[options.dither];
    if (options.grayscale) cinfo->out_color_space = JCS_GRAYSCALE;
    else if (cinfo->out_color_space == JCS_GRAYSCALE)
        options.grayscale = 1;  // a one-component file is shown as with -g
    if (options.one_pass) cinfo->two_pass_quantize = FALSE;
    if (options.no_fancy_upsampling) cinfo->do_fancy_upsampling = FALSE;
    if (options.fast) {
        cinfo->two_pass_quantize = FALSE;
        cinfo->dither_mode = JDITHER_ORDERED;
        cinfo->dct_method = JDCT_IFAST;
        cinfo->do_fancy_upsampling = FALSE;
        if (palette_mode) cinfo->desired_number_of_colors = FAST_COLOURS;
    }
    cinfo->scale_num = 1;
    cinfo->scale_denom = static_cast<unsigned int>(options.scale_denominator);
}

// Decodes into the sink; the decoder's memory goes with the object, its
// error manager and the warnings it counted stay.
void run_decode(j_decompress_ptr cinfo) {
    DisplaySink* sink = create_display_sink(cinfo);
    sink->output_file = stdout;
    if (wants_preview(cinfo)) decode_with_preview(cinfo, sink);
    else decode_in_one_pass(cinfo, sink);
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
}
