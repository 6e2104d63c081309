// The camera's orientation of the picture, read from the Exif block of the
// file (an APP1 marker segment before the first scan): the one tag the
// viewer needs, read by a small bounded reader of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// The Orientation tag's values (TIFF tag 0112h): how the stored rows must be
// turned or mirrored to stand upright. 1 is the picture as stored.
constexpr int ORIENTATION_AS_STORED = 1;
constexpr int ORIENTATION_LAST = 8;

// The Orientation value of one APP1 segment's payload (the bytes behind the
// length field), 1 to 8; 0 when the payload is no Exif block, or its first
// image directory holds no sound Orientation tag. Reads only inside
// `length` bytes and looks at no more than the one directory.
int exif_block_orientation(const uint8_t* data, size_t length);

// Before jpeg_read_header: the APP1 segments the library meets are read
// by the program's own processor, the first few of them (at most 8, each
// at most 65533 bytes, into one buffer) until one holds a sound tag; the
// rest are skipped.
void look_for_orientation(j_decompress_ptr cinfo);

// After jpeg_read_header: the orientation of the first APP1 segment read
// with a sound tag, or ORIENTATION_AS_STORED when there is none.
int picture_orientation();
