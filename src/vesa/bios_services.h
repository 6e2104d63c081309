// The video BIOS operations, written against the DPMI host and INT 10h.
//
// Register-only calls go straight to INT 10h; calls that hand the BIOS memory
// go through DPMI 0300h with the real-mode call structure, the data in a
// conventional-memory block. No status is tested unless said so.
#pragma once

#include <cstdint>

// A conventional-memory block: real-mode segment and protected-mode selector.
struct RealBlock {
    uint16_t segment = 0;
    uint16_t selector = 0;
};

#pragma pack(push, 1)
// The DPMI real-mode call structure, byte for byte.
struct RealModeCallStructure {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
static_assert(sizeof(RealModeCallStructure) == 50);

// VBE 1.2 controller information, as 4F00h writes it.
struct VbeInfoBlock {
    char vbe_signature[4];
    uint16_t vbe_version;
    uint32_t oem_string_ptr;
    uint32_t capabilities;
    uint32_t video_mode_ptr;  // segment:offset of the mode list
    uint16_t total_memory;    // in 64 KB units
    // VBE 2.0's names, filled only for a caller that writes "VBE2" first
    // (this program does not: it reads the 1.2 fields).
    uint16_t oem_software_rev;
    uint32_t oem_vendor_name_ptr, oem_product_name_ptr, oem_product_rev_ptr;
    uint8_t reserved[222];
};
static_assert(sizeof(VbeInfoBlock) == 256);

// VBE mode information, as 4F01h writes it.
struct ModeInfoBlock {
    uint16_t mode_attributes;
    uint8_t win_a_attributes;
    uint8_t win_b_attributes;
    uint16_t win_granularity;  // KB
    uint16_t win_size;         // KB
    uint16_t win_a_segment;
    uint16_t win_b_segment;
    uint32_t win_func_ptr;
    uint16_t bytes_per_scan_line;
    uint16_t x_resolution;
    uint16_t y_resolution;
    uint8_t x_char_size;
    uint8_t y_char_size;
    uint8_t number_of_planes;
    uint8_t bits_per_pixel;
    uint8_t number_of_banks;
    uint8_t memory_model;
    uint8_t bank_size;
    uint8_t number_of_image_pages;
    uint8_t reserved0;
    uint8_t red_mask_size;
    uint8_t red_field_position;
    uint8_t green_mask_size;
    uint8_t green_field_position;
    uint8_t blue_mask_size;
    uint8_t blue_field_position;
    uint8_t rsvd_mask_size;
    uint8_t rsvd_field_position;
    uint8_t direct_color_mode_info;
    uint8_t reserved1[216];
};
static_assert(sizeof(ModeInfoBlock) == 256);
#pragma pack(pop)

// DPMI 0100h: 0 on success (block filled in), else the nonzero status in AX.
int alloc_real_block(uint32_t bytes, RealBlock& block);
// DPMI 0101h.
void free_real_block(const RealBlock& block);
// DPMI 0300h, INT 10h: `regs` holds the registers as the BIOS left them.
void real_int10(RealModeCallStructure& regs);
// Pointer to a block's memory at offset 0 (the first megabyte is mapped flat).
uint8_t* real_block_memory(const RealBlock& block);

// 4F00h into `controller_block`; returns EAX as the BIOS left it.
uint32_t vbe_controller_info(const RealBlock& controller_block);
// 4F01h into `mode_block`; returns EAX as the BIOS left it.
uint32_t vbe_mode_info(uint32_t mode, const RealBlock& mode_block);
void vbe_set_mode(uint32_t mode);
void vbe_set_window(uint32_t position);
void vga_set_mode(uint32_t mode);
uint32_t vga_get_mode();
// AX=1012h through a block of count x 3 bytes; returns the allocation status.
int vga_set_dac_block(uint32_t first, uint32_t count, const uint8_t* table);
