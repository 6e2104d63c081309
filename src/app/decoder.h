// The JPEG decoder: error manager, configuration, drive loop.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

[[noreturn]] void exit_on_decoder_error(j_common_ptr cinfo);
void hold_decoder_message(j_common_ptr cinfo);
// Sets up the error manager with the two replaced methods.
void setup_error_manager(jpeg_error_mgr& err);
void configure_decoder(j_decompress_ptr cinfo);
[[noreturn]] void run_decode(j_decompress_ptr cinfo);
