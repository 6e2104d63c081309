// The picture file and the decoder's data source on it. The file may be a
// pipe, a FIFO or a terminal as well as a plain file, so nothing here seeks:
// the bytes the header probe reads are handed to the decoder ahead of the
// rest of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

constexpr uint32_t PROBE_BYTES = 144;

struct PictureFile {
    int handle = -1;
    const char* name = nullptr;
    uint8_t ahead[PROBE_BYTES] = {};  // the bytes the probe read
    uint32_t ahead_count = 0;         // how many it read
    uint32_t ahead_start = 0;         // where the JPEG stream starts among them: 0 or 128
    bool ended = false;               // the probe met the end: a terminal gives it only once
    int open_error = 0;               // errno of a failed open or first read, 0 when it opened
};

extern PictureFile picture_file;

// Opens `name` for reading; on failure prints "can't open NAME" and ends
// the program with exit code 1.
void open_picture_file(const char* name);

// Reads the first 144 bytes and notes where the JPEG stream starts: at byte
// 128 when bytes 134..137 are "JFIF", else at byte 0. A file that cannot be
// read ends the program as one that cannot be opened.
void probe_file_header();

// The decoder reads the picture file through this source: the probed bytes
// from the start of the stream on, then the rest in blocks of 4096 bytes.
// The keyboard is heard while it reads: Esc ends the program (exit code
// 255) while the source waits for the file's bytes, which it tests for
// every 10 ms, and when the library has read 256 KB without a key test of
// the decode in between (a long run of junk skipped in one step).
void attach_file_source(j_decompress_ptr cinfo);

// The length of the JPEG stream when the picture file is a regular file,
// every byte of it at hand; -1 for a stream, whose bytes may be slow to come.
int64_t picture_bytes_at_hand();
