// The records the program hands the BIOS and the DPMI host, and the records
// the emulated PC reads and writes: the two sides of one interface, which
// must agree in every field's place and size.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/bios_records.h"
#include "vesa/bios_services.h"

namespace {

// Checks that two separately declared sets of structures, one used by the program and one by the
// emulated PC, describe the same memory. Each test first compares the total sizes at compile time,
// then builds a table of offsets and sizes from both sides and lets expect_agree compare it row by
// row. No BIOS call is made and no record is filled in; everything comes from offsetof and sizeof.
// A field added to one record needs its partner in the other and a row in the table.
struct Field {
    const char* name;
    size_t program_offset, program_size;
    size_t bios_offset, bios_size;
};

// The program's field P of record A beside the PC's field B of record R.
#define SIDE_BY_SIDE(A, P, R, B) \
    { #P, offsetof(A, P), sizeof(A::P), offsetof(pc::detail::R, B), sizeof(pc::detail::R::B) }

// Both numbers are needed. Were es and ds exchanged on one side, their sizes would still agree,
// and the offsets 22h and 24h would give it away. The EXPECT macros let the loop run on, so one
// run reports every listed field that disagrees, named by the trace.
void expect_agree(const Field* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(fields[i].program_offset, fields[i].bios_offset);
        EXPECT_EQ(fields[i].program_size, fields[i].bios_size);
    }
}

TEST(BiosRecords, TheRealModeCallStructureAgreesFieldByField) {
    // Equal totals also cover bytes after the last listed field, which the rows cannot show; a
    // mismatch stops the build rather than failing at run time.
    static_assert(sizeof(RealModeCallStructure) == sizeof(pc::detail::CallStructure));
// The short form works because both records spell these names alike.
#define CALL_FIELD(F) SIDE_BY_SIDE(RealModeCallStructure, F, CallStructure, F)
    const Field fields[] = {
        CALL_FIELD(edi),   CALL_FIELD(esi), CALL_FIELD(ebp), CALL_FIELD(reserved), CALL_FIELD(ebx), CALL_FIELD(edx),
        CALL_FIELD(ecx),   CALL_FIELD(eax), CALL_FIELD(es),  CALL_FIELD(ds),       CALL_FIELD(fs),  CALL_FIELD(gs),
        CALL_FIELD(flags), CALL_FIELD(ip),  CALL_FIELD(cs),  CALL_FIELD(sp),       CALL_FIELD(ss),
    };
#undef CALL_FIELD
    expect_agree(fields, std::size(fields));
}

TEST(BiosRecords, TheControllerInformationAgreesFieldByField) {
    // The two sides name some fields differently, such as vbe_signature and signature, so the rows
    // here give both names.
    static_assert(sizeof(VbeInfoBlock) == sizeof(pc::detail::VbeInfoRecord));
    // clang-format off
    const Field fields[] = {
        SIDE_BY_SIDE(VbeInfoBlock, vbe_signature, VbeInfoRecord, signature),
        SIDE_BY_SIDE(VbeInfoBlock, vbe_version, VbeInfoRecord, version),
        SIDE_BY_SIDE(VbeInfoBlock, oem_string_ptr, VbeInfoRecord, oem_string_ptr),
        SIDE_BY_SIDE(VbeInfoBlock, capabilities, VbeInfoRecord, capabilities),
        SIDE_BY_SIDE(VbeInfoBlock, video_mode_ptr, VbeInfoRecord, video_mode_ptr),
        SIDE_BY_SIDE(VbeInfoBlock, total_memory, VbeInfoRecord, total_memory),
        SIDE_BY_SIDE(VbeInfoBlock, oem_software_rev, VbeInfoRecord, oem_software_rev),
        SIDE_BY_SIDE(VbeInfoBlock, oem_vendor_name_ptr, VbeInfoRecord, oem_vendor_name_ptr),
        SIDE_BY_SIDE(VbeInfoBlock, oem_product_name_ptr, VbeInfoRecord, oem_product_name_ptr),
        SIDE_BY_SIDE(VbeInfoBlock, oem_product_rev_ptr, VbeInfoRecord, oem_product_rev_ptr),
        SIDE_BY_SIDE(VbeInfoBlock, reserved, VbeInfoRecord, reserved),
    };
    // clang-format on
    expect_agree(fields, std::size(fields));
}

TEST(BiosRecords, TheModeInformationAgreesFieldByField) {
    static_assert(sizeof(ModeInfoBlock) == sizeof(pc::detail::ModeInfoRecord));
#define MODE_FIELD(F) SIDE_BY_SIDE(ModeInfoBlock, F, ModeInfoRecord, F)
    // The reserved areas have rows too, since a wrong length in reserved0 would move red_mask_size
    // and the fields after it.
    const Field fields[] = {
        MODE_FIELD(mode_attributes),
        MODE_FIELD(win_a_attributes),
        MODE_FIELD(win_b_attributes),
        MODE_FIELD(win_granularity),
        MODE_FIELD(win_size),
        MODE_FIELD(win_a_segment),
        MODE_FIELD(win_b_segment),
        MODE_FIELD(win_func_ptr),
        MODE_FIELD(bytes_per_scan_line),
        MODE_FIELD(x_resolution),
        MODE_FIELD(y_resolution),
        MODE_FIELD(x_char_size),
        MODE_FIELD(y_char_size),
        MODE_FIELD(number_of_planes),
        MODE_FIELD(bits_per_pixel),
        MODE_FIELD(number_of_banks),
        MODE_FIELD(memory_model),
        MODE_FIELD(bank_size),
        MODE_FIELD(number_of_image_pages),
        MODE_FIELD(reserved0),
        MODE_FIELD(red_mask_size),
        MODE_FIELD(red_field_position),
        MODE_FIELD(green_mask_size),
        MODE_FIELD(green_field_position),
        MODE_FIELD(blue_mask_size),
        MODE_FIELD(blue_field_position),
        MODE_FIELD(rsvd_mask_size),
        MODE_FIELD(rsvd_field_position),
        MODE_FIELD(direct_color_mode_info),
        MODE_FIELD(reserved1),
    };
#undef MODE_FIELD
    expect_agree(fields, std::size(fields));
}

}  // namespace
