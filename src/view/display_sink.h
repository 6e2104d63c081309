// The display sink: the program's output object, which the decode hands the
// library's rows to and which fills the image store.
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// The program's output object, laid out as the library's sample programs lay
// theirs out: start, put rows, finish.
struct DisplaySink {
    void (*start_output)(j_decompress_ptr cinfo, DisplaySink* sink);
    void (*put_pixel_rows)(j_decompress_ptr cinfo, DisplaySink* sink, JDIMENSION rows_supplied);
    void (*finish_output)(j_decompress_ptr cinfo, DisplaySink* sink);
    FILE* output_file;
    JSAMPARRAY buffer;
    JDIMENSION buffer_height;
    JSAMPROW row_buffer;
    JDIMENSION row_length;
};

// The 18-byte picture description, laid out like a Targa file header.
constexpr int TARGA_HEADER_LENGTH = 18;
using TargaHeader = uint8_t[TARGA_HEADER_LENGTH];

DisplaySink* create_display_sink(j_decompress_ptr cinfo);
void sink_start_output(j_decompress_ptr cinfo, DisplaySink* sink);
void sink_finish_output(j_decompress_ptr cinfo, DisplaySink* sink);
// Before a later output pass of the same picture: the store is written from
// its first row again, the window is drawn afresh, and a new colour map
// replaces the palette on a cleared screen.
void sink_restart_output(j_decompress_ptr cinfo, DisplaySink* sink);
// Rows the library skipped: the store passes over them, and the library's
// next row still goes where the store's next row lies.
void sink_pass_over_rows(j_decompress_ptr cinfo, DisplaySink* sink, JDIMENSION rows);
void put_rgb_row(j_decompress_ptr cinfo, DisplaySink* sink, JDIMENSION rows_supplied);
void put_bgr_row(j_decompress_ptr cinfo, DisplaySink* sink, JDIMENSION rows_supplied);
// One byte a pixel as it comes: grey levels, or a colour map's indexes.
void put_gray_row(j_decompress_ptr cinfo, DisplaySink* sink, JDIMENSION rows_supplied);
void put_demapped_gray_row(j_decompress_ptr cinfo, DisplaySink* sink, JDIMENSION rows_supplied);

// Fills `header` for the given output; used by sink_start_output.
void build_targa_header(TargaHeader header, int image_type, int map_length, uint32_t width, uint32_t height);
// Opens the image store at the size the header gives.
int accept_image_header(const uint8_t* header, int length);
// The image store opened and the picture placed on the screen as it will be
// drawn while decoding, with its row converter; 0, or -1 without memory.
int open_picture(uint32_t width, uint32_t height);
// After the store is open: under -a with an orientation other than as
// stored, the intake that puts the rows upright (picture/upright.h).
void open_upright_intake(j_decompress_ptr cinfo);
