// The JPEG decoder: error manager, configuration, drive loop.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

// How the decoder's part of the run went, which a desktop start tells its
// user in plain words.
struct DecoderEnd {
    bool failed = false;                       // a fatal error ended the run
    int fatal_code = 0;                        // its message code
    int first_warning_code = -1;               // the first warning's, -1 without one
    J_COLOR_SPACE colour_space = JCS_UNKNOWN;  // the file's, once its header was read
    JDIMENSION width = 0, height = 0;          // the picture's, likewise
    char fatal_text[JMSG_LENGTH_MAX] = {};     // the fatal error's text
};
extern DecoderEnd decoder_end;

[[noreturn]] void exit_on_decoder_error(j_common_ptr cinfo);
void hold_decoder_message(j_common_ptr cinfo);
// Sets up the error manager with the two replaced methods.
void setup_error_manager(jpeg_error_mgr& err);
void configure_decoder(j_decompress_ptr cinfo);
// From the sink's making to the decompression object's end.
void run_decode(j_decompress_ptr cinfo);
