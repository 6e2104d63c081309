// The DPMI host (INT 31h): conventional-memory blocks below A000h for
// 0100h/0101h, and 0300h, which runs the emulated BIOS on a real-mode call
// structure laid out byte for byte as DPMI defines it.

#include <cstring>

#include "platform/bios_call.h"
#include "platform/bios_records.h"
#include "platform/machine_state.h"

namespace pc::detail {
namespace {

// Serves INT 31h requests on a register set: the low 16 bits of EAX pick a handler, which takes
// its arguments from the registers and leaves results there, with carry set on failure. Allocating
// and freeing share the machine's block list, kept in ascending segment order; gaps and unused
// selectors are worked out from it on each call, so no free list has to be kept in step. The
// real-mode call instead copies a caller's structure in, runs the BIOS on it and copies it back.
constexpr uint32_t DPMI_NO_MEMORY = 0x0008;
constexpr uint32_t DPMI_UNSUPPORTED = 0x8001;
constexpr uint32_t DPMI_INVALID_VALUE = 0x8021;
constexpr uint32_t DPMI_INVALID_SELECTOR = 0x8022;
constexpr uint16_t FIRST_SELECTOR = 0x0108;
constexpr uint16_t SELECTOR_STEP = 8;

// Only the low half changes: EAX 12340100h given 8 becomes 12340008h.
void set_ax(Registers& regs, uint32_t ax) { regs.eax = (regs.eax & 0xFFFF0000u) | (ax & 0xFFFF); }
void set_bx(Registers& regs, uint32_t bx) { regs.ebx = (regs.ebx & 0xFFFF0000u) | (bx & 0xFFFF); }
void set_dx(Registers& regs, uint32_t dx) { regs.edx = (regs.edx & 0xFFFF0000u) | (dx & 0xFFFF); }

// Exclusive end, in 16-byte paragraphs; a partial last paragraph is dropped, so 1000 bytes count
// as 62.
uint32_t dos_end_segment() { return DOS_FIRST_SEGMENT + machine().config.dos_memory / 16; }

// First fit: the lowest gap of at least `paragraphs`; also the largest gap.
struct Fit {
    bool found = false;
    uint16_t segment = 0;
    uint32_t largest = 0;
};

// With gaps of 10h and 40h paragraphs, a request for 20h passes the first and takes the second. A
// request for 0 is never found, yet the largest gap is still measured, so the caller can report
// it.
Fit first_fit(uint32_t paragraphs)
{
    Fit fit;
    uint32_t gap_start = DOS_FIRST_SEGMENT;
    auto consider = [&](uint32_t gap_end) {
        // Unsigned subtraction would wrap to a huge gap if the end lay below the start.
        const uint32_t gap = gap_end > gap_start ? gap_end - gap_start : 0;
        if (gap > fit.largest) fit.largest = gap;
        if (!fit.found && paragraphs > 0 && gap >= paragraphs) {
            fit.found = true;
            fit.segment = static_cast<uint16_t>(gap_start);
        }
    };
    for (const DosBlock& block : machine().dos_blocks) {
        consider(block.segment);
        gap_start = uint32_t{block.segment} + block.paragraphs;
    }
    // The space after the last block, or the whole area when there are none.
    consider(dos_end_segment());
    return fit;
}

uint16_t free_selector()
{
    // Lowest unused value first: with 0108h and 0118h taken, the result is 0110h. Freed selectors
    // are therefore handed out again.
    for (uint32_t selector = FIRST_SELECTOR;; selector += SELECTOR_STEP) {
        bool used = false;
        for (const DosBlock& block : machine().dos_blocks) used = used || block.selector == selector;
        if (!used) return static_cast<uint16_t>(selector);
    }
}

// 0100h: BX paragraphs -> AX segment, DX selector; or carry, AX 8, BX largest.
void allocate_dos_memory(Registers& regs)
{
    const uint32_t paragraphs = regs.ebx & 0xFFFF;
    const Fit fit = first_fit(paragraphs);
    if (!fit.found) {
        regs.carry = true;
        set_ax(regs, DPMI_NO_MEMORY);
        set_bx(regs, fit.largest);
        log_line("DPMI AX=0100 BX=%04X -> FAIL", paragraphs);
        return;
    }
    DosBlock block{fit.segment, static_cast<uint16_t>(paragraphs), free_selector()};
    auto& blocks = machine().dos_blocks;
    // Inserting in segment order is what lets first_fit find the gaps in one pass.
    auto at = blocks.begin();
    while (at != blocks.end() && at->segment < block.segment) ++at;
    blocks.insert(at, block);
    regs.carry = false;
    set_ax(regs, block.segment);
    set_dx(regs, block.selector);
    log_line("DPMI AX=0100 BX=%04X -> OK SEG=%04X SEL=%04X", paragraphs, unsigned{block.segment},
             unsigned{block.selector});
}

// 0101h: DX selector.
void free_dos_memory(Registers& regs)
{
    const uint32_t selector = regs.edx & 0xFFFF;
    log_line("DPMI AX=0101 DX=%04X", selector);
    auto& blocks = machine().dos_blocks;
    for (auto at = blocks.begin(); at != blocks.end(); ++at)
        if (at->selector == selector) {
            // The space joins neighbouring gaps by itself; the erase invalidates the iterator, so
            // the loop must not go on.
            blocks.erase(at);
            regs.carry = false;
            return;
        }
    regs.carry = true;
    set_ax(regs, DPMI_INVALID_SELECTOR);
}

// 0300h: BL interrupt (10h only), ES:EDI the call structure.
void simulate_real_mode_interrupt(Registers& regs)
{
    if ((regs.ebx & 0xFF) != 0x10 || !regs.es_edi) {
        regs.carry = true;
        set_ax(regs, DPMI_INVALID_VALUE);
        return;
    }
    // Fields not passed to the BIOS call go back unchanged, since the whole structure is copied
    // both ways.
    CallStructure rm;
    std::memcpy(&rm, regs.es_edi, sizeof rm);
    log_line("RMINT10 AX=%04X BX=%04X CX=%04X DX=%04X", rm.eax & 0xFFFF, rm.ebx & 0xFFFF, rm.ecx & 0xFFFF,
             rm.edx & 0xFFFF);
    BiosCall call;
    call.eax = rm.eax;
    call.ebx = rm.ebx;
    call.ecx = rm.ecx;
    call.edx = rm.edx;
    call.esi = rm.esi;
    call.edi = rm.edi;
    call.ebp = rm.ebp;
    call.es = rm.es;
    call.ds = rm.ds;
    call.flags = rm.flags;
    run_bios_int10(call);
    rm.eax = call.eax;
    rm.ebx = call.ebx;
    rm.ecx = call.ecx;
    rm.edx = call.edx;
    rm.esi = call.esi;
    rm.edi = call.edi;
    rm.ebp = call.ebp;
    rm.es = call.es;
    rm.ds = call.ds;
    rm.flags = call.flags;
    std::memcpy(regs.es_edi, &rm, sizeof rm);
    // Clear carry means only that the call was run; the BIOS's own outcome is in the structure's
    // registers and flags.
    regs.carry = false;
}

}  // namespace
}  // namespace pc::detail

namespace pc {

void int31(Registers& regs)
{
    switch (regs.eax & 0xFFFF) {
    case 0x0100: detail::allocate_dos_memory(regs); break;
    case 0x0101: detail::free_dos_memory(regs); break;
    case 0x0300: detail::simulate_real_mode_interrupt(regs); break;
    default: regs.carry = true; regs.eax = (regs.eax & 0xFFFF0000u) | detail::DPMI_UNSUPPORTED;
    }
}

}  // namespace pc
