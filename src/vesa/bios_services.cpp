// The video BIOS operations: INT 10h directly for register-only calls, and
// DPMI 0300h with a conventional-memory block for calls that pass memory.
#include "vesa/bios_services.h"

#include <cstring>

#include "platform/pc.h"

namespace {

constexpr uint32_t DPMI_ALLOCATE_DOS_MEMORY = 0x0100;
constexpr uint32_t DPMI_FREE_DOS_MEMORY = 0x0101;
constexpr uint32_t DPMI_SIMULATE_REAL_INT = 0x0300;
constexpr uint16_t FLAGS_INTERRUPTS_ON = 0x0200;  // IF set, everything else clear

// A call structure with nothing but the registers of one BIOS function.
RealModeCallStructure call_registers(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx, uint16_t es,
                                     uint32_t edi) {
    RealModeCallStructure regs;
    std::memset(&regs, 0, sizeof regs);
    regs.eax = eax;
    regs.ebx = ebx;
    regs.ecx = ecx;
    regs.edx = edx;
    regs.es = es;
    regs.edi = edi;
    return regs;
}

// INT 10h from protected mode, registers only; returns EAX as the BIOS left it.
uint32_t direct_int10(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
    pc::Registers regs;
    regs.eax = eax;
    regs.ebx = ebx;
    regs.ecx = ecx;
    regs.edx = edx;
    pc::int10(regs);
    return regs.eax;
}

}  // namespace

// DPMI 0100h: the block is asked for in paragraphs.
int alloc_real_block(uint32_t bytes, RealBlock& block) {
    pc::Registers regs;
    regs.eax = DPMI_ALLOCATE_DOS_MEMORY;
    regs.ebx = (bytes + 15) / 16;
    pc::int31(regs);
    if (regs.carry) {
        const int status = static_cast<int>(regs.eax & 0xFFFF);
        return status != 0 ? status : -1;  // a failure must never read as success
    }
    block.segment = static_cast<uint16_t>(regs.eax);
    block.selector = static_cast<uint16_t>(regs.edx);
    return 0;
}

// DPMI 0101h.
void free_real_block(const RealBlock& block) {
    pc::Registers regs;
    regs.eax = DPMI_FREE_DOS_MEMORY;
    regs.edx = block.selector;
    pc::int31(regs);
}

// DPMI 0300h for INT 10h; the host copies the BIOS's registers back into `regs`.
void real_int10(RealModeCallStructure& regs) {
    regs.flags = FLAGS_INTERRUPTS_ON;
    regs.ss = 0;  // SS:SP zero: the host supplies the real-mode stack
    regs.sp = 0;
    pc::Registers dpmi;
    dpmi.eax = DPMI_SIMULATE_REAL_INT;
    dpmi.ebx = 0x0010;  // BL = interrupt 10h, BH = 0
    dpmi.ecx = 0;       // no words copied from the protected-mode stack
    dpmi.es_edi = &regs;
    pc::int31(dpmi);
}

// The first megabyte is mapped at equal linear addresses.
uint8_t* real_block_memory(const RealBlock& block) { return pc::linear(static_cast<uint32_t>(block.segment) * 16); }

// 4F00h: controller information at controller_block:0.
uint32_t vbe_controller_info(const RealBlock& controller_block) {
    RealModeCallStructure regs = call_registers(0x4F00, 0, 0, 0, controller_block.segment, 0);
    real_int10(regs);
    return regs.eax;
}

// 4F01h: information on `mode` at mode_block:0.
uint32_t vbe_mode_info(uint32_t mode, const RealBlock& mode_block) {
    RealModeCallStructure regs = call_registers(0x4F01, 0, mode & 0xFFFF, 0, mode_block.segment, 0);
    real_int10(regs);
    return regs.eax;
}

// 4F02h. Bit 15 (keep video memory) is masked off so the BIOS always clears.
void vbe_set_mode(uint32_t mode) { direct_int10(0x4F02, mode & 0x7FFF, 0, 0); }

// 4F05h, BH = 0 set, BL = 0 window A, DX = position in granularity units.
void vbe_set_window(uint32_t position) { direct_int10(0x4F05, 0, 0, position & 0xFFFF); }

// AH = 00h, AL = mode.
void vga_set_mode(uint32_t mode) { direct_int10(mode & 0xFF, 0, 0, 0); }

// AH = 0Fh: the current mode in AL.
uint32_t vga_get_mode() { return direct_int10(0x0F00, 0, 0, 0) & 0xFF; }

// AX = 1012h: the table goes to the BIOS through a block of its own.
int vga_set_dac_block(uint32_t first, uint32_t count, const uint8_t* table) {
    RealBlock block;
    const uint32_t bytes = count * 3;
    const int status = alloc_real_block(bytes, block);
    if (status != 0) return status;
    std::memcpy(real_block_memory(block), table, bytes);
    RealModeCallStructure regs = call_registers(0x1012, first, count, 0, block.segment, 0);
    real_int10(regs);
    free_real_block(block);
    return 0;
}
