// What the in-process harnesses share: one run of the whole program on a
// freshly booted PC, with the program's way out (exit and its handlers)
// turned into the end of that run instead of the end of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace harness {

// The exit code of one run, or -1 when the program returned instead.
// `args` are the arguments after the program name.
int run_program_once(const pc::Config& config, const std::vector<std::string>& args);

// A path of this process's own for the picture a run reads.
const std::string& picture_path();
void write_picture(const uint8_t* data, size_t size);

// A card of one mode, small enough that a run stays quick.
pc::Card card_of(const pc::CardMode& mode);

// "-mHEX" for a mode number.
std::string mode_option(uint16_t number);

// Stops the process with a message naming what went wrong: for findings that
// no sanitizer reports by itself.
[[noreturn]] void fail(const char* what);

// The depths a run can be drawn in, in bits per pixel.
constexpr int DEPTHS[] = {8, 15, 16, 24, 32};
constexpr int DEPTH_COUNT = static_cast<int>(std::size(DEPTHS));

// Card layouts: the plain one, 4 KB granularity, a pitch wider than the line,
// and a layout of its own for each depth (red first in 24 and 32 bits, 5:5:5
// reported as 16 bits, no masks at all in 15 bits, 1 KB granularity at
// 200 x 120 in 8 bits). The screens are small so that a run is quick.
constexpr int LAYOUT_COUNT = 4;
pc::CardMode layout_mode(int depth_index, int layout);

}  // namespace harness
