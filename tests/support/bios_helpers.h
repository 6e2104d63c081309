// Calling the emulated PC from the platform tests as the program does: INT
// 10h with registers, DPMI blocks, and INT 10h through DPMI 0300h with the
// real-mode call structure.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/bios_records.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace platform_test {

// The PC's own record, which the records' test holds to the program's.
using CallStructure = pc::detail::CallStructure;

inline pc::Registers int10(uint32_t ax, uint32_t bx = 0, uint32_t cx = 0, uint32_t dx = 0)
{
    pc::Registers regs;
    regs.eax = ax;
    regs.ebx = bx;
    regs.ecx = cx;
    regs.edx = dx;
    pc::int10(regs);
    return regs;
}

// INT 10h through DPMI 0300h; returns the structure as the BIOS left it.
inline CallStructure real_int10(uint32_t ax, uint32_t bx, uint32_t cx, uint32_t dx, uint16_t es, uint32_t di)
{
    CallStructure rm;
    std::memset(&rm, 0, sizeof rm);
    rm.eax = ax;
    rm.ebx = bx;
    rm.ecx = cx;
    rm.edx = dx;
    rm.es = es;
    rm.edi = di;
    rm.flags = 0x0200;
    pc::Registers regs;
    regs.eax = 0x0300;
    regs.ebx = 0x10;
    regs.es_edi = &rm;
    pc::int31(regs);
    return rm;
}

struct Block {
    bool ok = false;
    uint16_t segment = 0;
    uint16_t selector = 0;
    uint16_t status = 0;   // AX on failure
    uint16_t largest = 0;  // BX on failure
};

inline Block alloc_paragraphs(uint32_t paragraphs)
{
    pc::Registers regs;
    regs.eax = 0x0100;
    regs.ebx = paragraphs;
    pc::int31(regs);
    Block b;
    b.ok = !regs.carry;
    if (b.ok) {
        b.segment = static_cast<uint16_t>(regs.eax);
        b.selector = static_cast<uint16_t>(regs.edx);
    } else {
        b.status = static_cast<uint16_t>(regs.eax);
        b.largest = static_cast<uint16_t>(regs.ebx);
    }
    return b;
}

inline bool free_block(uint16_t selector)
{
    pc::Registers regs;
    regs.eax = 0x0101;
    regs.edx = selector;
    pc::int31(regs);
    return !regs.carry;
}

// Boots a headless machine with the default card unless told otherwise.
inline void boot_default(const pc::Card& card = pc::default_card())
{
    pc::Config config;
    config.card = card;
    pc::boot(config);
}

}  // namespace platform_test
