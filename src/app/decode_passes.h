// The decode's output passes: the plain single pass, and for a picture shown
// before it is complete a first output pass drawn from the first scan, then
// the final pass over it.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include "view/display_sink.h"

// From jpeg_start_decompress to the end of the one output pass, each row
// stored and drawn as the library delivers it, with the sink started and
// finished; jpeg_finish_decompress is left to the caller.
void decode_in_one_pass(j_decompress_ptr cinfo, DisplaySink* sink);

// After configure_decoder and create_display_sink: does this picture get an
// early view? Multi-scan files may, and in 8-bit modes every file whose
// final colour map needs the two-pass quantiser's look at the whole picture;
// of those, a file at hand only when its decode is long (the rule is in
// decode_passes.cpp), a stream always.
bool wants_preview(j_decompress_ptr cinfo);

// From jpeg_start_decompress to the end of the final output pass, with the
// sink started and finished; jpeg_finish_decompress is left to the caller.
void decode_with_preview(j_decompress_ptr cinfo, DisplaySink* sink);

// The key test of the decode, after each row the draw loop hands the sink
// and while the data source waits or reads long: Esc ends the program (exit
// code 255), any other key is read and dropped.
void listen_for_escape();
// The same test, telling instead of ending: true when Esc was read.
bool escape_pressed();
// How many key tests the decode has made so far: the data source adds one
// of its own only when the library reads long without one.
extern uint64_t escape_tests;

// The passes' own records as at process start.
void reset_decode_passes();
