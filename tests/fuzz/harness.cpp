// One run of the whole program inside the harness's process.
//
// The program ends only through exit, which runs the handlers it installed
// with atexit, last first. The harness programs are linked with
// --wrap=exit and --wrap=atexit, so that while a run is in progress those
// two land here: the handlers are kept per run and run last first, as the
// C run-time runs them, and exit then jumps back to the start of the run (a
// longjmp, never an exception: the way out is often inside one of the JPEG
// library's C callbacks). Outside a run both go to the C run-time, so the
// fuzzer's own exit works as ever. The program's code is the same as in the
// real binary.
//
// What exit leaves to the end of the process (the decompression object, the
// picture file, the buffers whose handler was not yet installed) is released
// after each run, and the program's own reset_program starts every
// process-wide record afresh at the next, so that a long campaign neither
// leaks nor carries state from one input into the next.
#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/file_source.h"
#include "app/program.h"
#include "picture/image_store.h"
#include "platform/pc.h"
#include "scale/reduction.h"
#include "vesa/messages.h"

extern "C" {
[[noreturn]] void __real_exit(int code);
int __real_atexit(void (*handler)());
}

namespace {

// The C run-time guarantees at least 32 handlers; the program installs five.
constexpr int MAX_EXIT_HANDLERS = 32;

struct ExitSeam {
    std::jmp_buf* landing = nullptr;  // set while a run is in progress
    void (*handlers[MAX_EXIT_HANDLERS])() = {};
    int count = 0;
    int code = 0;
};

ExitSeam seam;

// Kept outside the frame that calls setjmp: the run changes it, and a
// longjmp leaves such locals undefined.
ProgramRun program_run;

// What the real program leaves for the end of the process.
void release_what_exit_leaves()
{
    jpeg_destroy_decompress(&program_run.cinfo);  // nothing when already destroyed
    program_run = ProgramRun{};
    if (picture_file.handle >= 0) close(picture_file.handle);
    free_image_buffers();  // when the run ended before its handler was installed
    free_keep_mask();
    print_held_messages();  // messages held before their handler was installed
}

// True when `bytes` bytes from `from` are all zero.
bool all_zero(const uint8_t* from, uint64_t bytes)
{
    static const uint8_t zeros[4096] = {};
    for (uint64_t done = 0; done < bytes; done += sizeof zeros) {
        const uint64_t part = bytes - done < sizeof zeros ? bytes - done : sizeof zeros;
        if (std::memcmp(from + done, zeros, part) != 0) return false;
    }
    return true;
}

// The screen as the program leaves it: nothing past the visible part of a
// line (in a pitch wider than the line) nor below the last line.
void check_outside_untouched()
{
    const pc::ScreenMode screen = pc::screen_mode();
    if (!screen.vesa || !screen.mode) return;
    const pc::CardMode& mode = *screen.mode;
    const uint64_t line = uint64_t{mode.width} * ((mode.bpp + 7u) / 8u);
    const uint64_t pitch = mode.pitch;
    // A BIOS whose lines overlap gives no place that is outside them.
    if (pitch < line) return;
    const uint8_t* video = pc::video_memory();
    const uint64_t size = pc::video_memory_size();
    const uint64_t end = pitch * mode.height < size ? pitch * mode.height : size;
    for (uint64_t start = line; pitch > line && start < end; start += pitch)
        if (!all_zero(video + start, std::min(pitch - line, end - start)))
            harness::fail("a byte written past the visible part of a line");
    if (!all_zero(video + end, size - end)) harness::fail("a byte written below the screen");
}

// Stands where the window would: the same keys as headless (q once the
// script is used up), and a look at video memory when the mode is left.
class ScreenGuard : public pc::Presenter {
public:
    void mode_entered() override {}
    void mode_left() override { check_outside_untouched(); }
    void refresh(bool) override {}
    int next_key(bool wait) override { return wait ? 'q' : -1; }
    bool closed() const override { return false; }
};

}  // namespace

extern "C" int __wrap_atexit(void (*handler)())
{
    if (!seam.landing) return __real_atexit(handler);
    if (seam.count == MAX_EXIT_HANDLERS) return -1;
    seam.handlers[seam.count++] = handler;
    return 0;
}

// A handler that exits again goes on with the handlers still left, as the
// C run-time does.
extern "C" void __wrap_exit(int code)
{
    if (!seam.landing) __real_exit(code);
    seam.code = code;
    while (seam.count > 0) {
        void (*handler)() = seam.handlers[--seam.count];
        handler();
    }
    std::longjmp(*seam.landing, 1);
}

namespace harness {

void fail(const char* what)
{
    std::fprintf(stderr, "harness: %s\n", what);
    std::abort();
}

int run_program_once(const pc::Config& config, const std::vector<std::string>& args)
{
    pc::boot(config);
    pc::attach_presenter(std::make_unique<ScreenGuard>());
    reset_program();

    std::vector<std::string> words = {"morvane"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::jmp_buf landing;
    seam.landing = &landing;
    seam.count = 0;
    if (setjmp(landing) == 0) run_program(static_cast<int>(words.size()), argv.data(), program_run);
    seam.landing = nullptr;
    const int code = seam.code;

    release_what_exit_leaves();
    if (pc::screen_mode().vesa) fail("the run ended in graphics");
    if (pc::heap_in_use() != 0) fail("heap blocks left after the run");
    if (code != 0 && code != 1 && code != 2 && code != 255) fail("an exit code outside 0, 1, 2, 255");
    return code;
}

const std::string& picture_path()
{
    // In memory where the host has it: the file is written at every run.
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string base = dir && *dir ? dir : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return base + "/morvane-harness-" + std::to_string(getpid()) + ".jpg";
    }();
    return path;
}

void write_picture(const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(picture_path().c_str(), "wb");
    if (!file) fail("cannot write the picture file");
    if (size && std::fwrite(data, 1, size, file) != size) fail("cannot write the picture file");
    std::fclose(file);
}

pc::Card card_of(const pc::CardMode& mode)
{
    pc::Card card;
    card.modes = {mode};
    // The screen and a window's worth behind it, in 64 KB units.
    const uint64_t bytes = uint64_t{mode.pitch} * mode.height + 0x10000;
    card.memory_kb = static_cast<uint32_t>((bytes + 0xFFFF) / 0x10000 * 64);
    return card;
}

std::string mode_option(uint16_t number)
{
    char text[16];
    std::snprintf(text, sizeof text, "-m%X", unsigned{number});
    return text;
}

pc::CardMode layout_mode(int depth_index, int layout)
{
    static constexpr uint16_t NUMBERS[DEPTH_COUNT] = {0x101, 0x110, 0x111, 0x112, 0x120};
    const int bpp = DEPTHS[depth_index];
    pc::CardMode mode = pc::default_card().modes.front();  // the card's defaults, then ours
    mode.number = NUMBERS[depth_index];
    mode.width = 96;
    mode.height = 64;
    mode.bpp = static_cast<uint8_t>(bpp);
    mode.gran_kb = 64;
    mode.winsize_kb = 64;
    mode.seg = 0xA000;
    const uint32_t bytes = (bpp + 7u) / 8u;
    struct Masks {
        uint8_t red_size, red_pos, green_size, green_pos, blue_size, blue_pos;
    };
    Masks masks = {0, 0, 0, 0, 0, 0};
    if (bpp == 15) masks = {5, 10, 5, 5, 5, 0};
    if (bpp == 16) masks = {5, 11, 6, 5, 5, 0};
    if (bpp >= 24) masks = {8, 16, 8, 8, 8, 0};
    if (layout == 1) mode.gran_kb = 4;
    if (layout == 3) {
        if (bpp == 8) {
            mode.width = 200;
            mode.height = 120;
            mode.gran_kb = 1;
            mode.winsize_kb = 1;
        }
        if (bpp == 15) masks = {0, 0, 0, 0, 0, 0};
        if (bpp == 16) masks = {5, 10, 5, 5, 5, 0};
        if (bpp >= 24) masks = {8, 0, 8, 8, 8, 16};
    }
    mode.pitch = mode.width * bytes + (layout == 2 ? 72 : 0);
    mode.red_size = masks.red_size;
    mode.red_pos = masks.red_pos;
    mode.green_size = masks.green_size;
    mode.green_pos = masks.green_pos;
    mode.blue_size = masks.blue_size;
    mode.blue_pos = masks.blue_pos;
    if (bpp == 32) {
        mode.rsvd_size = 8;
        mode.rsvd_pos = 24;
    }
    return mode;
}

}  // namespace harness
