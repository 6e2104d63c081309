// The program's start-up order, from the command line to the exit.
#pragma once

#include <cstdio>

#include <jpeglib.h>

// The decompression object with its error manager, which the run keeps from
// start-up to its end. The caller owns it and keeps it for the whole run;
// exit never unwinds the caller's frame.
struct ProgramRun {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
};

// Runs the program on its arguments over a PC already brought up. Never
// returns: every way out is std::exit, so the exit handlers always run.
[[noreturn]] void run_program(int argc, char** argv, ProgramRun& run);

// Every process-wide record of the program as at process start, for a run on
// a freshly booted PC (the fuzzing harnesses run many in one process, the
// tests one per case). Only the held messages are released; the picture's
// buffers and the file are their owners' to free and close.
void reset_program();
