// The program's settings: one record for the whole run, filled once by the
// command-line scan. Afterwards only what the run learns is written back:
// `grayscale` for a one-component file, `swap_red_blue` by the display check
// for a red-first 3- or 4-byte mode, `orientation` from the file's Exif
// block under -a.
//
// The record belongs to the program frame but is declared here, in the lowest
// layer that reads it (the display check, the screen clear, the palette), so
// that every layer can read it while dependencies still point down.
#pragma once

#include <cstdint>

struct Options {
    int video_mode = 0x112;       // -m: VESA mode number
    int reduce = 0;               // -z, -l: reduce a larger picture while decoding
    int fit_at_start = 0;         // -l
    int scale_denominator = 1;    // -r: 1..8
    int grayscale = 0;            // -g, or a one-component file
    int one_pass = 0;             // -o
    int no_fancy_upsampling = 0;  // -n
    int fast = 0;                 // -f
    int dither = 2;               // -d: 0 none, 1 ordered, 2 Floyd-Steinberg
    int dct = 1;                  // -q: 0 fast integer, 1 accurate integer, 2 float
    int software_clear = 1;       // -c sets 0
    int swap_red_blue = 0;        // -s, or a red-first 3- or 4-byte mode
    int switch_code_page = 0;     // -u
    int skip_key_loop = 0;        // -!
    int upright = 0;              // -a: shown as the camera's Exif orientation says
    int orientation = 1;          // under -a the file's Exif Orientation, 1..8; 1 = as stored
    const char* file_name = nullptr;
};

extern Options options;
