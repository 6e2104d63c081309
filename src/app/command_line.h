// The command line: the option scan and the usage text.
#pragma once

#include <cstdio>

// Fills `options` from the arguments.
void scan_command_line(int argc, char** argv);
int parse_hex(const char* text);
[[noreturn]] void show_usage();
