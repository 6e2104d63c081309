// One call into the emulated BIOS: the real-mode registers it sees, whether
// they came straight from INT 10h or from a DPMI real-mode call structure.
// Internal to src/platform.
#pragma once

#include <cstdint>

namespace pc::detail {

struct BiosCall {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
    uint16_t es = 0, ds = 0, flags = 0;
};

// Runs the video BIOS (INT 10h) on `call`, leaving its results there.
void run_bios_int10(BiosCall& call);

}  // namespace pc::detail
