// The command line: the option scan, the usage text, the header probe.
#pragma once

#include <cstdio>

// Fills `options` from the arguments.
void scan_command_line(int argc, char** argv);
int parse_hex(const char* text);
[[noreturn]] void show_usage();
void probe_file_header(FILE* file);
