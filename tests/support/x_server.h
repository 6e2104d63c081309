// A private X server (Xvfb) for end-to-end runs in a window, on a display
// number it picks itself, and the test for a program on PATH.
#pragma once

#include <sys/types.h>

#include <string>

namespace support {

struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N", or empty when the server did not start
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
};

bool have_program(const char* name);

}  // namespace support
