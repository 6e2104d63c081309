// The records the emulated PC reads and writes in the program's memory: the
// real-mode call structure of DPMI 0300h and the VBE information blocks.
// They are the PC's side of the interface whose program side is
// vesa/bios_services.h, kept apart so that a test can hold the two side by
// side, field by field.
#pragma once

#include <cstdint>

namespace pc::detail {

#pragma pack(push, 1)
// The real-mode call structure of DPMI 0300h as the host reads it.
struct CallStructure {
    uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
static_assert(sizeof(CallStructure) == 50);
#pragma pack(pop)

#pragma pack(push, 1)
// The controller information block as the BIOS writes it: the VBE 1.2
// layout, and for a caller that asks a 2.0 card with "VBE2" the 2.0 names.
struct VbeInfoRecord {
    char signature[4];
    uint16_t version;
    uint32_t oem_string_ptr;
    uint32_t capabilities;
    uint32_t video_mode_ptr;
    uint16_t total_memory;
    uint16_t oem_software_rev;
    uint32_t oem_vendor_name_ptr, oem_product_name_ptr, oem_product_rev_ptr;
    uint8_t reserved[222];
};
static_assert(sizeof(VbeInfoRecord) == 256);

// The mode information block as the BIOS writes it.
struct ModeInfoRecord {
    uint16_t mode_attributes;
    uint8_t win_a_attributes, win_b_attributes;
    uint16_t win_granularity, win_size, win_a_segment, win_b_segment;
    uint32_t win_func_ptr;
    uint16_t bytes_per_scan_line, x_resolution, y_resolution;
    uint8_t x_char_size, y_char_size, number_of_planes, bits_per_pixel, number_of_banks;
    uint8_t memory_model, bank_size, number_of_image_pages, reserved0;
    uint8_t red_mask_size, red_field_position, green_mask_size, green_field_position;
    uint8_t blue_mask_size, blue_field_position, rsvd_mask_size, rsvd_field_position;
    uint8_t direct_color_mode_info;
    uint8_t reserved1[216];
};
static_assert(sizeof(ModeInfoRecord) == 256);
#pragma pack(pop)

}  // namespace pc::detail
