// The command line: the option scan into the settings record, the usage text.
#include "app/command_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vesa/options.h"

namespace {

// The value of the one character behind the letter, or `fallback` when it is
// missing or outside low..high.
int option_digit(const char* rest, int low, int high, int fallback) {
    if (rest[0] == '\0') return fallback;
    const int value = rest[0] - '0';
    return value >= low && value <= high ? value : fallback;
}

void set_video_mode(const char* rest) { options.video_mode = parse_hex(rest); }
void set_reduce(const char*) { options.reduce = 1; }
void set_fit_at_start(const char*) {
    options.reduce = 1;
    options.fit_at_start = 1;
}
void set_scale(const char* rest) { options.scale_denominator = option_digit(rest, 1, 8, 1); }
void set_grayscale(const char*) { options.grayscale = 1; }
void set_one_pass(const char*) { options.one_pass = 1; }
void set_no_fancy(const char*) { options.no_fancy_upsampling = 1; }
void set_fast(const char*) { options.fast = 1; }
void set_dither(const char* rest) { options.dither = option_digit(rest, 0, 2, 2); }
void set_dct(const char* rest) { options.dct = option_digit(rest, 0, 2, 1); }
void set_hardware_clear(const char*) { options.software_clear = 0; }
void set_swap(const char*) { options.swap_red_blue = 1; }
void set_code_page(const char*) { options.switch_code_page = 1; }
void set_skip_key_loop(const char*) { options.skip_key_loop = 1; }
void set_upright(const char*) { options.upright = 1; }

// One option per letter; the handler gets the text right behind the letter.
struct OptionRow {
    char letter;
    void (*apply)(const char* rest);
};

// clang-format off
constexpr OptionRow OPTION_TABLE[] = {
    {'m', set_video_mode}, {'z', set_reduce},         {'l', set_fit_at_start},
    {'r', set_scale},      {'g', set_grayscale},      {'o', set_one_pass},
    {'n', set_no_fancy},   {'f', set_fast},           {'d', set_dither},
    {'q', set_dct},        {'c', set_hardware_clear}, {'s', set_swap},
    {'u', set_code_page},  {'!', set_skip_key_loop},  {'a', set_upright},
};
// clang-format on

// An unknown letter, and a lone "-", are passed over without a word.
void apply_option(const char* argument) {
    const char letter = argument[1];
    if (letter == '\0') return;
    for (const OptionRow& row : OPTION_TABLE) {
        if (row.letter == letter) {
            row.apply(argument + 2);
            return;
        }
    }
}

const char USAGE_TEXT[] =
    "\n"
    "VESA JPEG Viewer Lumivar for 486 Version 1.7\n"
    "Usage: morvane [-mVideoMode] [-options] filename.jpg\n"
    "-m???:\tSet display video mode (default: \"-m112\" 640 x 480 x 16M colors)\n"
    "-z:\tZoom out in decoding\n"
    "-l:\tZooming mode is default\n"
    "-r?:\tScale output image by fraction 1/?\n"
    "-g:\tForce grayscale output\n"
    "-o:\tUse 1-pass quantization (only 256 colors mode)\n"
    "-n:\tDon't use high-quality upsampling\n"
    "-f:\tFast, low-quality processing ( -o -d1 -q0 -n )\n"
    "-d0:\tDon't use dithering in quantization\n"
    "-d1:\tUse Ordered dither (medium speed, quality)\n"
    "-d2:\tUse Floyd-Steinberg dithering (default)\n"
    "-q0:\tUse Fast Integer DCT method (less accurate)\n"
    "-q1:\tUse Integer DCT method (default)\n"
    "-q2:\tUse Floating-point DCT method\n"
    "-c:\tUse hardware screen clear\n"
    "-s:\tSwap RED for BLUE (only 16M colors mode)\n"
    "-u:\tChange US mode (execute chev.exe)\n"
    "(This software is based in part on the work of the Independent JPEG Group.)\n";

}  // namespace

// Options anywhere on the line; the last other argument is the file.
void scan_command_line(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] == '-') apply_option(argument);
        else options.file_name = argument;
    }
}

// Hex digits without checks: other characters fold in as values beyond 0..15
// and the 32-bit value wraps.
int parse_hex(const char* text) {
    uint32_t value = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
        const int upper = (*c >= 'a' && *c <= 'z') ? *c - 'a' + 'A' : *c;
        int digit = upper - '0';
        if (digit > 9) digit -= 7;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return static_cast<int>(value);
}

void show_usage() {
    std::printf("%s", USAGE_TEXT);
    std::exit(1);
}
