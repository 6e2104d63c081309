// The display check (is there a VESA BIOS, is the mode listed, can its pixel
// layout be drawn), the mode switch into the chosen mode and the restore.
#include "vesa/display_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc.h"
#include "vesa/frame_buffer.h"
#include "vesa/options.h"
#include "vesa/palette.h"

RealBlock controller_block;
RealBlock mode_block;
DisplayRefusal display_refusal = DisplayRefusal::none;

namespace {

// The BIOS fills 256 bytes of each (VbeInfoBlock, ModeInfoBlock); both are
// asked with bytes to spare behind them, 20 and 40, as they always have been.
constexpr uint32_t CONTROLLER_BLOCK_BYTES = 276;
constexpr uint32_t MODE_BLOCK_BYTES = 296;
constexpr uint32_t VBE_SUCCESS = 0x004F;
constexpr uint16_t MODE_LIST_END = 0xFFFF;
constexpr uint32_t VGA_640X480X16 = 0x12;

// The mode information as the BIOS last wrote it into mode_block.
ModeInfoBlock read_mode_info() {
    ModeInfoBlock info;
    std::memcpy(&info, real_block_memory(mode_block), sizeof info);
    return info;
}

// A 2-byte mode: 5:6:5 when it says 16 bits and its masks agree, else 5:5:5.
int accept_two_byte_layout(uint32_t reported_bits) {
    if (reported_bits == 16) {
        const int r = match_layout(5, 6, 5, 11, 5, 0);
        if (r <= 1) return 0;
        if (r != 3) return 10 + r;  // only a 5-bit green may still be 5:5:5
    }
    const int r = match_layout(5, 5, 5, 10, 5, 0);
    if (r > 1) return 20 + r;
    display_mode.bits_per_pixel = 15;
    return 0;
}

// A 3- or 4-byte mode: blue in the lowest byte, or red there (then swapped).
int accept_wide_layout(int case_base) {
    if (match_layout(8, 8, 8, 16, 8, 0) <= 1) return 0;
    const int r = match_layout(8, 8, 8, 0, 8, 16);
    if (r > 1) return case_base + r;
    options.swap_red_blue = 1;
    return 0;
}

[[noreturn]] void refuse_display(DisplayRefusal why, const char* message) {
    display_refusal = why;
    std::fputs(message, stderr);
    std::exit(1);
}

}  // namespace

// Returns only when the mode can be used; otherwise prints and exits with 1.
void check_display(uint32_t mode) {
    if (detect_vbe() != 0) refuse_display(DisplayRefusal::no_vesa_bios, "VESA Super VGA BIOS not installed.\n");
    if (find_mode(mode) != 0) {
        display_refusal = DisplayRefusal::mode_not_listed;
        std::fprintf(stderr, "Video System not support VESA Video Mode 0x%x.\n", mode);
        std::exit(1);
    }
    const int failure = derive_display_mode();
    if (failure != 0) {
        std::fprintf(stderr, "This program not support this video card.(case %d)\n", failure);
        refuse_display(DisplayRefusal::pixel_layout,
                       "Please send a mail about your video card to morvane-cards@lists.morvane.org.\n");
    }
    if (display_mode.bits_per_pixel < 8)
        refuse_display(DisplayRefusal::few_colours, "This program supports 8 bits color mode and more.\n");
}

// 0 when a VESA BIOS answers 4F00h; a missing info block counts as no BIOS.
int detect_vbe() {
    if (open_info_blocks() != 0) return -1;
    const uint32_t status = vbe_controller_info(controller_block);
    if (status != VBE_SUCCESS) return -1;
    if (std::memcmp(real_block_memory(controller_block), "VESA", 4) != 0) return -1;
    return 0;
}

// Walks the BIOS's mode list; on a match its information lands in mode_block.
int find_mode(uint32_t mode) {
    VbeInfoBlock info;
    std::memcpy(&info, real_block_memory(controller_block), sizeof info);
    const uint32_t segment = info.video_mode_ptr >> 16;
    const uint32_t offset = info.video_mode_ptr & 0xFFFF;
    const uint16_t wanted = static_cast<uint16_t>(mode & 0xFFFF);
    // A list without its end mark must not lead the walk out of the first megabyte.
    for (uint32_t address = segment * 16 + offset; address + 2 <= pc::LOW_MEMORY_SIZE; address += 2) {
        uint16_t entry;
        std::memcpy(&entry, pc::linear(address), sizeof entry);
        if (entry == MODE_LIST_END) return -1;
        if (entry == wanted) {
            vbe_mode_info(mode, mode_block);
            return 0;
        }
    }
    return -1;
}

// Fills display_mode from mode_block; 0, or the number of the failed case.
int derive_display_mode() {
    const ModeInfoBlock info = read_mode_info();
    display_mode.bits_per_pixel = info.bits_per_pixel;
    display_mode.bytes_per_pixel = (info.bits_per_pixel + 7u) / 8u;
    display_mode.width = info.x_resolution;
    display_mode.height = info.y_resolution;
    display_mode.bytes_per_line = info.bytes_per_scan_line;
    // A BIOS that reports no granularity moves its window in 64 KB steps, as
    // every window A does; a zero here would leave no bank arithmetic at all.
    display_mode.granularity = info.win_granularity != 0 ? info.win_granularity * 1024u : 0x10000u;
    display_mode.window_base = info.win_a_segment * 16u;

    int failure = 0;
    switch (display_mode.bytes_per_pixel) {
    case 1: break;
    case 2: failure = accept_two_byte_layout(info.bits_per_pixel); break;
    case 3: failure = accept_wide_layout(30); break;
    case 4: failure = accept_wide_layout(40); break;
    default: failure = 50; break;
    }
    if (failure == 0) choose_pixel_packing(display_mode.bits_per_pixel);
    return failure;
}

// 1 for a BIOS that reports no masks, else the first differing field (2..7) or 0.
int match_layout(int red_size, int green_size, int blue_size, int red_position, int green_position, int blue_position) {
    const ModeInfoBlock info = read_mode_info();
    if (info.red_mask_size == 0 && info.green_mask_size == 0 && info.blue_mask_size == 0) return 1;
    const int expected[6] = {red_size, green_size, blue_size, red_position, green_position, blue_position};
    const int reported[6] = {info.red_mask_size,      info.green_mask_size,      info.blue_mask_size,
                             info.red_field_position, info.green_field_position, info.blue_field_position};
    for (int field = 0; field < 6; ++field)
        if (reported[field] != expected[field]) return field + 2;
    return 0;
}

// Both blocks or neither; the exit handler is installed once both exist.
int open_info_blocks() {
    if (alloc_real_block(CONTROLLER_BLOCK_BYTES, controller_block) != 0) return -1;
    if (alloc_real_block(MODE_BLOCK_BYTES, mode_block) != 0) {
        free_real_block(controller_block);
        controller_block = RealBlock{};
        return -1;
    }
    std::atexit(close_info_blocks);
    return 0;
}

// Exit handler: mode_block first, then controller_block. The host never
// hands out selector 0, so a zero selector marks blocks that are not open.
void close_info_blocks() {
    if (mode_block.selector == 0) return;
    free_real_block(mode_block);
    free_real_block(controller_block);
    mode_block = RealBlock{};
    controller_block = RealBlock{};
}

// The mode switch: via VGA mode 12h into the VESA mode, then the clear.
void enter_display_mode(uint32_t mode) {
    display_mode.saved_bios_mode = vga_get_mode();
    display_mode.mode_number = mode;
    vga_set_mode(VGA_640X480X16);
    set_mode_and_forget_bank(display_mode.mode_number);
    if (options.software_clear) clear_screen();
}

// The restore: the saved mode through VBE, then through the VGA BIOS.
void leave_display_mode() {
    vbe_set_mode(display_mode.saved_bios_mode);
    if (display_mode.saved_bios_mode < 256) vga_set_mode(display_mode.saved_bios_mode);
}
