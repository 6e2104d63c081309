// One run of the viewer with everything the end-to-end tests look at
// afterwards: exit code, output streams, BIOS log lines and the final
// screen snapshot, plus the small test card the drawing tests use.
#pragma once

#include <string>
#include <vector>

#include "support/pictures.h"
#include "support/png_image.h"
#include "support/run_program.h"
#include "support/screen_model.h"

namespace support {

struct ViewerRun {
    RunResult result;
    std::vector<std::string> log;  // BIOS log lines
    bool has_final = false;        // final.png was written
    RgbImage final_screen;
    std::vector<std::string> snapshots;  // numbered snapshot files, in order
};

// Runs the viewer with a BIOS log and a snapshot directory inside `dir`.
ViewerRun run_viewer(const TempDir& dir, const std::vector<std::string>& args, Env env = {},
                     double timeout_seconds = 30.0);
// The same with the picture read from a pipe whose every byte is written,
// and its writing end closed, before the viewer starts (named last on the
// command line as /dev/fd/N): a stream, which always gets its early view,
// read without ever waiting, so that the key tests fall as from a file.
// `keys`, when given, is the key script.
ViewerRun view_stream(const TempDir& dir, const std::vector<uint8_t>& jpeg, std::vector<std::string> args,
                      const std::string& keys, Env env);

// Index of the first line at or after `from` that starts with `prefix`, or -1.
long find_line(const std::vector<std::string>& lines, const std::string& prefix, long from = 0);
long count_lines(const std::vector<std::string>& lines, const std::string& prefix);
// True when some line starts with "INT10" or "RMINT10".
bool any_video_call(const std::vector<std::string>& log);

// "INT10 AX=4F02 BX=xxxx": the VBE mode set for `mode` (as issued directly).
std::string vbe_set_line(unsigned mode);
// Index of the first line of the restore of text mode 03h after `from`: the
// VBE set of mode 3 followed at once by the VGA set of mode 3; -1 if absent.
long find_text_restore(const std::vector<std::string>& log, long from = 0);

// True for a line of the BIOS log (a video BIOS or DPMI call, a command run
// or a key read), false for a message of the program.
bool is_log_line(const std::string& line);

// The test card: 320 x 240 modes in every depth, 64 KB banks.
//   101  8 bpp        110 15 bpp        111 16 bpp        112 24 bpp
//   120 32 bpp        121 24 bpp red-first                122 32 bpp red-first
//   130 24 bpp 256 x 192 with 4 KB banks (a bank boundary every few rows)
std::string write_test_card(const TempDir& dir);
VideoMode test_mode(unsigned number);
// "-m112" for mode 112h.
std::string mode_option(unsigned mode);

// The decoder parameters the viewer uses by default in a mode of that depth.
DecodeParams params_for(int bpp);
// What -f changes of them in an 8-bit mode: one pass, 216 colours, ordered
// dither, the fast DCT, plain upsampling.
void fast_in_8_bits(DecodeParams& params);

// DAC loads made while decoding: one as output starts; a colour picture in
// an 8-bit mode (two-pass colour map) with an early view first shows it in a
// one-pass map, so the final map is a second load. A file at hand of the
// tests' sizes decodes too soon for an early view; a stream gets one.
long decoding_palette_loads(int bpp, bool grey, bool two_pass = true, bool early_view = false);

}  // namespace support
