// The emulated video BIOS: VGA functions 00h, 0Fh and 1012h, the VBE
// functions 4F00h-4F05h of the card, and window A as a real banked window
// over the card's video memory.

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/bios_call.h"
#include "platform/bios_records.h"
#include "platform/machine_state.h"

namespace pc::detail {
namespace {

constexpr uint32_t VBE_OK = 0x004F;
constexpr uint32_t VBE_FAILED = 0x014F;
constexpr uint8_t MODE_ATTRIBUTES = 0x1B;    // supported, extended info, colour, graphics
constexpr uint8_t WINDOW_ATTRIBUTES = 0x07;  // exists, readable, writable
constexpr char OEM_STRING[] = "Morvane emulated SVGA";
// VBE 2.0's names of vendor, product and revision, in the ROM after the OEM
// string and before the mode list.
constexpr uint16_t OEM_SOFTWARE_REV = 0x0100;
constexpr char OEM_VENDOR[] = "Morvane";
constexpr char OEM_PRODUCT[] = "Emulated SVGA";
constexpr char OEM_REVISION[] = "1.0";
constexpr uint16_t ROM_VENDOR_OFFSET = ROM_OEM_OFFSET + sizeof OEM_STRING;
constexpr uint16_t ROM_PRODUCT_OFFSET = ROM_VENDOR_OFFSET + sizeof OEM_VENDOR;
constexpr uint16_t ROM_REVISION_OFFSET = ROM_PRODUCT_OFFSET + sizeof OEM_PRODUCT;
static_assert(ROM_REVISION_OFFSET + sizeof OEM_REVISION <= ROM_MODE_LIST_OFFSET);

uint32_t real_address(uint16_t segment, uint32_t offset) { return uint32_t{segment} * 16 + (offset & 0xFFFF); }

uint32_t far_pointer(uint16_t segment, uint16_t offset) { return uint32_t{segment} << 16 | offset; }

void set_ax(BiosCall& call, uint32_t ax) { call.eax = (call.eax & 0xFFFF0000u) | (ax & 0xFFFF); }

const CardMode* find_mode(uint32_t number)
{
    for (const CardMode& mode : machine().config.card.modes)
        if (mode.number == number) return &mode;
    return nullptr;
}

// Loads window A's bytes from video memory at its position (zeros past the end).
void load_window()
{
    Machine& m = machine();
    const BankWindow& w = m.window;
    if (!w.present || w.size == 0) return;
    uint8_t* window = m.low_memory.get() + w.base;
    const uint64_t start = uint64_t{w.position} * w.gran_bytes;
    const uint64_t room = start < m.video_size ? m.video_size - start : 0;
    const uint32_t count = room < w.size ? static_cast<uint32_t>(room) : w.size;
    read_video(start, window, count);
    std::memset(window + count, 0, w.size - count);
}

void clear_video_memory()
{
    Machine& m = machine();
    std::memset(m.video.get(), 0, m.video_dirty_end);
    m.video_dirty_end = 0;
}

// Window A of `mode`, kept inside low memory whatever the card says.
BankWindow window_of(const CardMode& mode)
{
    BankWindow w;
    w.present = true;
    w.base = uint32_t{mode.seg} * 16;
    const uint32_t room = w.base < LOW_MEMORY_SIZE ? LOW_MEMORY_SIZE - w.base : 0;
    const uint32_t size = uint32_t{mode.winsize_kb} * 1024;
    w.size = size < room ? size : room;
    w.gran_bytes = uint64_t{mode.gran_kb} * 1024;
    return w;
}

// Leaving a VESA mode for text or VGA: keep its last screen, close the window.
void leave_vesa_mode()
{
    Machine& m = machine();
    if (!m.screen.vesa) return;
    flush_window();
    snapshot_final();
    if (m.presenter) m.presenter->mode_left();
}

void set_vga_mode(uint32_t number, bool keep_memory)
{
    Machine& m = machine();
    leave_vesa_mode();
    flush_window();
    if (!keep_memory) clear_video_memory();
    m.window = BankWindow{};
    m.screen = ScreenMode{false, number, nullptr};
    load_default_palette(m.dac);
}

void set_vesa_mode(const CardMode& mode, bool keep_memory)
{
    Machine& m = machine();
    flush_window();
    if (!keep_memory) clear_video_memory();
    m.window = window_of(mode);
    load_window();
    m.screen = ScreenMode{true, mode.number, &mode};
    load_default_palette(m.dac);
    if (m.presenter) m.presenter->mode_entered();
}

// AH=00h: AL = mode, bit 7 keeps video memory.
void vga_set_mode(BiosCall& call)
{
    const uint32_t al = call.eax & 0xFF;
    set_vga_mode(al & 0x7F, (al & 0x80) != 0);
}

// AH=0Fh: AL = mode, AH = columns, BH = page.
void vga_get_mode(BiosCall& call)
{
    set_ax(call, 80u << 8 | (machine().screen.number & 0xFF));
    call.ebx &= ~0xFF00u;
}

// AX=1012h: BX first register, CX count, ES:DX red, green, blue triples.
void vga_set_dac_block(BiosCall& call)
{
    const uint32_t first = call.ebx & 0xFFFF;
    uint32_t count = call.ecx & 0xFFFF;
    if (first >= 256) return;
    if (count > 256 - first) count = 256 - first;
    uint8_t table[768];
    fetch_low(real_address(call.es, call.edx), table, count * 3);
    uint8_t* dac = machine().dac + first * 3;
    for (uint32_t i = 0; i < count * 3; ++i) dac[i] = table[i] & 0x3F;
}

// 4F00h: the controller block at ES:DI, pointing into the BIOS's ROM.
void vbe_controller_info(BiosCall& call)
{
    const Card& card = machine().config.card;
    write_bios_rom();
    VbeInfoRecord info{};
    std::memcpy(info.signature, "VESA", 4);
    info.version = card.version;
    info.oem_string_ptr = far_pointer(ROM_SEGMENT, ROM_OEM_OFFSET);
    info.video_mode_ptr = far_pointer(ROM_SEGMENT, ROM_MODE_LIST_OFFSET);
    info.total_memory = static_cast<uint16_t>(card.memory_kb / 64);
    // A caller that writes "VBE2" first asks a 2.0 BIOS for the 2.0 fields;
    // they lie in the first 256 bytes, and the names stay in the ROM.
    char asked[4];
    fetch_low(real_address(call.es, call.edi), asked, sizeof asked);
    if (card.version >= 0x0200 && std::memcmp(asked, "VBE2", 4) == 0) {
        info.oem_software_rev = OEM_SOFTWARE_REV;
        info.oem_vendor_name_ptr = far_pointer(ROM_SEGMENT, ROM_VENDOR_OFFSET);
        info.oem_product_name_ptr = far_pointer(ROM_SEGMENT, ROM_PRODUCT_OFFSET);
        info.oem_product_rev_ptr = far_pointer(ROM_SEGMENT, ROM_REVISION_OFFSET);
    }
    store_low(real_address(call.es, call.edi), &info, sizeof info);
    set_ax(call, VBE_OK);
}

// A 4-bit mode is the VGA's 16-colour layout: four planes, each a bit of
// the pixel, at the same addresses; every other depth is one plane.
bool planar(const CardMode& mode) { return mode.bpp == 4; }

uint8_t image_pages(const CardMode& mode)
{
    const uint64_t page = uint64_t{mode.pitch} * mode.height;
    if (page == 0) return 0;
    const uint64_t plane = planar(mode) ? machine().video_size / 4 : machine().video_size;
    const uint64_t pages = plane / page;
    return static_cast<uint8_t>(pages == 0 ? 0 : pages - 1 > 255 ? 255 : pages - 1);
}

// 4F01h: CX mode, ES:DI the mode block.
void vbe_mode_info(BiosCall& call)
{
    const CardMode* found = find_mode(call.ecx & 0xFFFF);
    if (!found) {
        set_ax(call, VBE_FAILED);
        return;
    }
    const CardMode& mode = *found;
    ModeInfoRecord info{};
    info.mode_attributes = MODE_ATTRIBUTES;
    info.win_a_attributes = WINDOW_ATTRIBUTES;
    info.win_granularity = mode.gran_kb;
    info.win_size = mode.winsize_kb;
    info.win_a_segment = mode.seg;
    info.bytes_per_scan_line = static_cast<uint16_t>(mode.pitch);
    info.x_resolution = mode.width;
    info.y_resolution = mode.height;
    // The BIOS's text cell: the 8 x 8 font of the 40-column modes (as in
    // VGA mode 13h) below 640 pixels across, else 8 x 16.
    info.x_char_size = 8;
    info.y_char_size = mode.width < 640 ? 8 : 16;
    info.number_of_planes = planar(mode) ? 4 : 1;
    info.bits_per_pixel = mode.bpp;
    info.number_of_banks = 1;
    info.memory_model = planar(mode) ? 3 : mode.bpp <= 8 ? 4 : 6;  // planar, packed pixel, direct colour
    info.number_of_image_pages = image_pages(mode);
    info.reserved0 = 1;  // reserved for a page function; VBE has it 1
    info.red_mask_size = mode.red_size;
    info.red_field_position = mode.red_pos;
    info.green_mask_size = mode.green_size;
    info.green_field_position = mode.green_pos;
    info.blue_mask_size = mode.blue_size;
    info.blue_field_position = mode.blue_pos;
    info.rsvd_mask_size = mode.rsvd_size;
    info.rsvd_field_position = mode.rsvd_pos;
    store_low(real_address(call.es, call.edi), &info, sizeof info);
    set_ax(call, VBE_OK);
}

// 4F02h: BX mode, bit 15 keeps video memory; below 100h a VGA mode.
void vbe_set_mode(BiosCall& call)
{
    const uint32_t bx = call.ebx & 0xFFFF;
    const uint32_t number = bx & 0x7FFF;
    const bool keep_memory = (bx & 0x8000) != 0;
    if (number < 0x100) {
        set_vga_mode(number, keep_memory);
        set_ax(call, VBE_OK);
        return;
    }
    const CardMode* mode = find_mode(number);
    if (!mode) {
        set_ax(call, VBE_FAILED);
        return;
    }
    set_vesa_mode(*mode, keep_memory);
    set_ax(call, VBE_OK);
}

// 4F03h: BX the mode in force.
void vbe_get_mode(BiosCall& call)
{
    call.ebx = (call.ebx & 0xFFFF0000u) | (machine().screen.number & 0xFFFF);
    set_ax(call, VBE_OK);
}

// 4F05h: BH 0 set / 1 get, BL window (only A), DX position.
void vbe_window_control(BiosCall& call)
{
    Machine& m = machine();
    const uint32_t bl = call.ebx & 0xFF, bh = (call.ebx >> 8) & 0xFF;
    if (bl != 0 || bh > 1 || !m.window.present) {
        set_ax(call, VBE_FAILED);
        return;
    }
    if (bh == 0) {
        flush_window();
        m.window.position = call.edx & 0xFFFF;
        load_window();
    } else {
        call.edx = (call.edx & 0xFFFF0000u) | m.window.position;
    }
    set_ax(call, VBE_OK);
}

using BiosFunction = void (*)(BiosCall&);
struct VbeFunction {
    uint8_t al;
    BiosFunction run;
};
// clang-format off
const VbeFunction VBE_FUNCTIONS[] = {
    {0x00, vbe_controller_info}, {0x01, vbe_mode_info},   {0x02, vbe_set_mode},
    {0x03, vbe_get_mode},        {0x05, vbe_window_control},
};
// clang-format on

void run_vbe(BiosCall& call)
{
    if (!machine().config.card.vbe) return;  // no VESA BIOS: AX stays as it was
    const uint32_t al = call.eax & 0xFF;
    for (const VbeFunction& f : VBE_FUNCTIONS)
        if (f.al == al) {
            f.run(call);
            return;
        }
    set_ax(call, VBE_FAILED);
}

}  // namespace

void read_video(uint64_t start, uint8_t* into, uint64_t count)
{
    const Machine& m = machine();
    const uint64_t written = start < m.video_dirty_end ? std::min(count, m.video_dirty_end - start) : 0;
    if (written) std::memcpy(into, m.video.get() + start, written);
    std::memset(into + written, 0, count - written);
}

void flush_window()
{
    Machine& m = machine();
    const BankWindow& w = m.window;
    if (!w.present || w.size == 0) return;
    const uint64_t start = uint64_t{w.position} * w.gran_bytes;
    if (start >= m.video_size) return;  // past the card's memory: writes are lost
    const uint64_t room = m.video_size - start;
    const uint32_t count = room < w.size ? static_cast<uint32_t>(room) : w.size;
    std::memcpy(m.video.get() + start, m.low_memory.get() + w.base, count);
    if (start + count > m.video_dirty_end) m.video_dirty_end = start + count;
}

// The BIOS's own ROM: its OEM string and the card's mode list, ended by FFFFh.
void write_bios_rom()
{
    const Card& card = machine().config.card;
    const uint32_t rom = uint32_t{ROM_SEGMENT} * 16;
    store_low(rom + ROM_OEM_OFFSET, OEM_STRING, sizeof OEM_STRING);
    store_low(rom + ROM_VENDOR_OFFSET, OEM_VENDOR, sizeof OEM_VENDOR);
    store_low(rom + ROM_PRODUCT_OFFSET, OEM_PRODUCT, sizeof OEM_PRODUCT);
    store_low(rom + ROM_REVISION_OFFSET, OEM_REVISION, sizeof OEM_REVISION);
    const uint32_t list = rom + ROM_MODE_LIST_OFFSET;
    const uint32_t room = (ROM_SIZE - ROM_MODE_LIST_OFFSET) / 2 - 1;
    uint32_t i = 0;
    for (; i < card.modes.size() && i < room; ++i) store_low(list + 2 * i, &card.modes[i].number, 2);
    const uint16_t end = 0xFFFF;
    store_low(list + 2 * i, &end, 2);
}

namespace {

// Video memory is written a screen at a time, most of it by the first
// clear: on large pages its first touch costs a fault per 2 MB instead of
// one per 4 KB (a 1920 x 1080 x 24 screen: 1,500 faults). Only advice: the
// whole large pages inside the block take it, the rest keeps small ones.
void advise_large_pages(uint8_t* block, uint64_t size)
{
    constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;
    if (!block) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(LARGE_PAGE - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

bool reset_video()
{
    Machine& m = machine();
    const uint64_t size = uint64_t{m.config.card.memory_kb} * 1024;
    // Video memory of the same size is only cleared where it was written.
    if (m.video && size == m.video_size) std::memset(m.video.get(), 0, m.video_dirty_end);
    else {
        m.video.reset();
        // A 32-bit host, or a limit on the address space, may not have it.
        if (size < SIZE_MAX) m.video.reset(static_cast<uint8_t*>(std::calloc(size ? size : 1, 1)));
        if (!m.video) {
            m.video_size = m.video_dirty_end = 0;
            m.window = BankWindow{};
            return false;
        }
        advise_large_pages(m.video.get(), size);
    }
    m.video_size = size;
    m.video_dirty_end = 0;
    m.window = BankWindow{};
    m.screen = ScreenMode{false, m.config.card.start_mode, nullptr};
    load_default_palette(m.dac);
    write_bios_rom();
    return true;
}

void run_bios_int10(BiosCall& call)
{
    const uint32_t ax = call.eax & 0xFFFF;
    const uint32_t ah = ax >> 8;
    if (ah == 0x4F) run_vbe(call);
    else if (ah == 0x00) vga_set_mode(call);
    else if (ah == 0x0F) vga_get_mode(call);
    else if (ax == 0x1012) vga_set_dac_block(call);
}

}  // namespace pc::detail

namespace pc {

void int10(Registers& regs)
{
    detail::log_line("INT10 AX=%04X BX=%04X CX=%04X DX=%04X", regs.eax & 0xFFFF, regs.ebx & 0xFFFF, regs.ecx & 0xFFFF,
                     regs.edx & 0xFFFF);
    detail::BiosCall call{};
    call.eax = regs.eax;
    call.ebx = regs.ebx;
    call.ecx = regs.ecx;
    call.edx = regs.edx;
    call.esi = regs.esi;
    call.edi = regs.edi;
    call.es = regs.es;
    detail::run_bios_int10(call);
    regs.eax = call.eax;
    regs.ebx = call.ebx;
    regs.ecx = call.ecx;
    regs.edx = call.edx;
    regs.esi = call.esi;
    regs.edi = call.edi;
}

}  // namespace pc
