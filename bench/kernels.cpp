// Kernels of the drawing paths on the emulated PC, each timed beside a
// memcpy or memset of the same bytes in the same process: the row
// converters of every mode, a full redraw through write_run and window A,
// the fit-to-screen shrink and enlarge, the magnified view, the quarter turn
// and the software clear.
//
// Every benchmark reports `of_baseline`: the baseline's time over the
// kernel's for the same work, so 1 is as fast as memcpy (or memset) and 0.5
// half as fast, and `x_baseline`, its inverse; `baseline_ms` is the
// baseline's own time. Kernel and baseline run in turn, one after the other
// in every iteration, and the figures are medians, so that a machine whose
// speed drifts (other work, other processes' memory) moves both alike.
// The machine is booted in-process, headless and without a key script, so
// the key-waiting test answers no and a key read gets q, as in `-!` runs.
//
//   morvane_kernels [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "picture/image_store.h"
#include "picture/rotation.h"
#include "picture/viewport.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "scale/fit.h"
#include "scale/magnify.h"
#include "vesa/display_check.h"
#include "vesa/frame_buffer.h"
#include "vesa/options.h"
#include "view/display_sink.h"
#include "view/view_records.h"

namespace {

using Clock = std::chrono::steady_clock;

// The default card's 1280 x 1024 modes.
constexpr uint32_t MODE_8 = 0x107;
constexpr uint32_t MODE_16 = 0x11A;
constexpr uint32_t MODE_24 = 0x11B;
constexpr uint32_t MODE_32 = 0x123;
constexpr uint32_t SCREEN_WIDTH = 1280;
constexpr uint32_t SCREEN_HEIGHT = 1024;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// Runs `kernel` and then `baseline` in every iteration, each timed alone;
// the iteration's time is the kernel's. Reports the medians' ratio.
template <class Kernel, class Baseline>
void measure(benchmark::State& state, uint64_t bytes, Kernel kernel, Baseline baseline) {
    std::vector<double> kernel_times, base_times;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        kernel();
        const double kernel_seconds = seconds_since(start);
        const Clock::time_point base_start = Clock::now();
        baseline();
        benchmark::ClobberMemory();
        base_times.push_back(seconds_since(base_start));
        kernel_times.push_back(kernel_seconds);
        state.SetIterationTime(kernel_seconds);
    }
    const double k = median(kernel_times), b = median(base_times);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["of_baseline"] = b / k;
    state.counters["x_baseline"] = k / b;
    state.counters["kernel_ms"] = k * 1000;
    state.counters["baseline_ms"] = b * 1000;
}

// Photo-like bytes: a fixed pseudo-random sequence, the same on every run.
void fill_noise(uint8_t* bytes, uint64_t count) {
    uint32_t state = 2463534242u;
    for (uint64_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<uint8_t>(state >> 11);
    }
}

// A fresh machine in `mode`, entered as the program enters it, and a W x H
// picture in the image store as the display sink leaves it (store, line
// buffer, placement, row converter and write_run as the row writer).
void start_with_picture(uint32_t mode, uint32_t width, uint32_t height, int grayscale = 0, int swapped = 0) {
    free_image_buffers();
    pc::Config config;
    config.keep_bios_log = false;  // as the program runs: no log kept in memory
    pc::boot(config);
    reset_view_records();
    check_display(mode);
    options.grayscale = grayscale;
    options.swap_red_blue = options.swap_red_blue || swapped;
    enter_display_mode(mode);
    if (open_picture(width, height) != 0) std::abort();
    fill_noise(image_store.pixels, image_store.pixels_size);
}

// A row writer that writes nothing, so that a converter is timed alone.
int discard_run(uint32_t, uint32_t, uint32_t, uint8_t* pixels) {
    benchmark::DoNotOptimize(pixels);
    return 0;
}

// Bench-owned buffers for the baselines, touched before they are timed.
std::vector<uint8_t> touched(uint64_t bytes) { return std::vector<uint8_t>(bytes, 1); }

struct ConverterCase {
    uint32_t mode;
    int grayscale;
    int swapped;
};

// One converter over every row of a 1280 x 1024 window, beside a memcpy of
// the same screen bytes row by row into the same line buffer.
void BM_row_converter(benchmark::State& state, ConverterCase c) {
    start_with_picture(c.mode, SCREEN_WIDTH, SCREEN_HEIGHT, c.grayscale, c.swapped);
    view_state.row_writer = discard_run;
    const uint64_t row_bytes = uint64_t{SCREEN_WIDTH} * display_mode.bytes_per_pixel;
    const std::vector<uint8_t> screen_rows = touched(row_bytes * SCREEN_HEIGHT);
    measure(
        state, row_bytes * SCREEN_HEIGHT,
        [] {
            for (int32_t row = 0; row < view_state.visible_height; ++row) view_state.row_converter(row, 0, 0);
        },
        [&] {
            for (uint32_t row = 0; row < SCREEN_HEIGHT; ++row)
                std::memcpy(image_store.line_buffer, screen_rows.data() + row * row_bytes, row_bytes);
        });
}

// The screen's bytes, the yardstick of the redraws.
uint64_t screen_bytes() { return uint64_t{display_mode.width} * display_mode.height * display_mode.bytes_per_pixel; }

// A full-screen redraw through write_run and the emulated window A, beside
// a memcpy of the screen's bytes.
void BM_redraw_view(benchmark::State& state, uint32_t mode) {
    start_with_picture(mode, 6000, 4000);
    const uint64_t bytes = screen_bytes();
    const std::vector<uint8_t> source = touched(bytes);
    std::vector<uint8_t> target = touched(bytes);
    measure(
        state, bytes, [] { redraw_view(0, 0); }, [&] { std::memcpy(target.data(), source.data(), bytes); });
}

// What the emulated window costs alone: ready rows of screen pixels written
// with write_run over the whole screen, so that the program does nothing
// but hand them over. Every bank switch copies the 64 KB window out to video
// memory and the next bank in (the card's own emulation), which no drawing
// can avoid; beside a memcpy of the screen's bytes.
void BM_window_floor(benchmark::State& state, uint32_t mode) {
    start_with_picture(mode, 16, 16);
    const uint32_t row_bytes = display_mode.width * display_mode.bytes_per_pixel;
    const uint64_t bytes = screen_bytes();
    std::vector<uint8_t> rows = touched(bytes);
    std::vector<uint8_t> target = touched(bytes);
    measure(
        state, bytes,
        [&] {
            for (uint32_t y = 0; y < display_mode.height; ++y)
                write_run(0, y, display_mode.width, rows.data() + uint64_t{y} * row_bytes);
        },
        [&] { std::memcpy(target.data(), rows.data(), bytes); });
}

// One memcpy pass over the store is the yardstick of the whole-picture kernels.
void copy_store(std::vector<uint8_t>& target) {
    std::memcpy(target.data(), image_store.pixels, image_store.pixels_size);
}

// 24 MP shrunk to fit the screen of `mode`, beside a memcpy of W x H x 3.
void BM_fit_shrink(benchmark::State& state, uint32_t mode) {
    start_with_picture(mode, 6000, 4000);
    std::vector<uint8_t> target = touched(image_store.pixels_size);
    measure(
        state, image_store.pixels_size, [] { benchmark::DoNotOptimize(fit_shrink(0, image_store.pixels)); },
        [&] { copy_store(target); });
}

// The enlarged picture is drawn and the screen cleared after the key: the
// baseline copies the drawn bytes and sets the screen's bytes.
void BM_fit_enlarge(benchmark::State& state, uint32_t mode) {
    start_with_picture(mode, 320, 240);
    fit_enlarge(0, image_store.pixels);  // fills fit_state's geometry
    const uint64_t drawn = uint64_t(fit_state.fit_width) * fit_state.fit_height * 3;
    const uint64_t screen = uint64_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 3;
    const std::vector<uint8_t> source = touched(drawn);
    std::vector<uint8_t> target = touched(screen);
    measure(
        state, drawn, [] { benchmark::DoNotOptimize(fit_enlarge(0, image_store.pixels)); },
        [&] {
            std::memcpy(target.data(), source.data(), drawn);
            std::memset(target.data(), 0, screen);
        });
}

struct MagnifyCase {
    uint32_t mode;
    int32_t factor;
};

// The magnified view of a 24 MP picture redrawn as a held arrow key pans
// it: one pan step to the right before each redraw, back to the left edge
// at the right one. Beside a memcpy of the screen's bytes.
void BM_magnified_pan(benchmark::State& state, MagnifyCase c) {
    start_with_picture(c.mode, 6000, 4000);
    if (open_magnify(c.factor) != 0) std::abort();
    choose_mag_converter();
    const uint64_t bytes = screen_bytes();
    const std::vector<uint8_t> source = touched(bytes);
    std::vector<uint8_t> target = touched(bytes);
    const int32_t limit = (magnify_state.mag_width - static_cast<int32_t>(display_mode.width)) / c.factor;
    int32_t pan_x = 0;
    measure(
        state, bytes,
        [&] {
            pan_x = pan_x + magnify_state.pan_step > limit ? 0 : pan_x + magnify_state.pan_step;
            draw_magnified(pan_x, 100);
        },
        [&] { std::memcpy(target.data(), source.data(), bytes); });
    pc::heap_free(magnify_state.mag_line);
    magnify_state.mag_line = nullptr;
}

// 24 MP turned as the key 9 turns it, its new block taken fresh each time;
// beside a memcpy of the store's used bytes (W x H x s).
void BM_rotate_quarter_turn(benchmark::State& state, uint32_t mode) {
    start_with_picture(mode, 6000, 4000);
    rotate_quarter_turn();  // the store now has its turned size
    std::vector<uint8_t> target = touched(image_store.pixels_size);
    measure(
        state, image_store.pixels_size, [] { rotate_quarter_turn(); }, [&] { copy_store(target); });
}

// Every bank zeroed through window A, beside a memset of as many bytes.
void BM_clear_screen(benchmark::State& state, uint32_t mode) {
    start_with_picture(mode, 16, 16);
    const uint64_t banks =
        (uint64_t{display_mode.height} * display_mode.bytes_per_line + display_mode.granularity - 1) /
        display_mode.granularity;
    const uint64_t bytes = banks * display_mode.granularity;
    std::vector<uint8_t> target = touched(bytes);
    measure(
        state, bytes, [] { clear_screen(); }, [&] { std::memset(target.data(), 0, bytes); });
}

// The window's part of the clear: the same banks selected in turn, each
// switch copying the window out and the next bank in, with nothing written.
void BM_clear_floor(benchmark::State& state, uint32_t mode) {
    start_with_picture(mode, 16, 16);
    const uint32_t banks =
        (display_mode.height * display_mode.bytes_per_line + display_mode.granularity - 1) / display_mode.granularity;
    const uint64_t bytes = uint64_t{banks} * display_mode.granularity;
    std::vector<uint8_t> target = touched(bytes);
    measure(
        state, bytes,
        [&] {
            for (uint32_t bank = 0; bank < banks; ++bank) set_bank(static_cast<int32_t>(bank));
        },
        [&] { std::memset(target.data(), 0, bytes); });
}

// The modes of the table in bench/README.md.
constexpr uint32_t MODE_640_8 = 0x101;
constexpr uint32_t MODE_640_24 = 0x112;
constexpr uint32_t MODE_1920_32 = 0x12B;

}  // namespace

#define KERNEL(...) BENCHMARK_CAPTURE(__VA_ARGS__)->UseManualTime()->Unit(benchmark::kMillisecond)

// The rows of the table, each beside its floor.
KERNEL(BM_fit_shrink, 112h, MODE_640_24);
KERNEL(BM_fit_shrink, 12Bh, MODE_1920_32);
KERNEL(BM_fit_shrink, 11Bh, MODE_24);
KERNEL(BM_rotate_quarter_turn, 112h, MODE_640_24);
KERNEL(BM_rotate_quarter_turn, 101h, MODE_640_8);
KERNEL(BM_magnified_pan, 112h_factor2, (MagnifyCase{MODE_640_24, 2}));
KERNEL(BM_magnified_pan, 12Bh_factor2, (MagnifyCase{MODE_1920_32, 2}));
KERNEL(BM_magnified_pan, 12Bh_factor8, (MagnifyCase{MODE_1920_32, 8}));
KERNEL(BM_redraw_view, 112h, MODE_640_24);
KERNEL(BM_redraw_view, 12Bh, MODE_1920_32);
KERNEL(BM_redraw_view, 107h_8bpp, MODE_8);
KERNEL(BM_redraw_view, 11Ah_16bpp, MODE_16);
KERNEL(BM_window_floor, 112h, MODE_640_24);
KERNEL(BM_window_floor, 12Bh, MODE_1920_32);
KERNEL(BM_row_converter, convert_row_gray16, (ConverterCase{MODE_16, 1, 0}));
KERNEL(BM_row_converter, convert_row_color16, (ConverterCase{MODE_16, 0, 0}));
KERNEL(BM_clear_screen, 107h_8bpp, MODE_8);
KERNEL(BM_clear_screen, 11Bh_24bpp, MODE_24);
KERNEL(BM_clear_floor, 107h_8bpp, MODE_8);
KERNEL(BM_clear_floor, 11Bh_24bpp, MODE_24);
// The other converters and the enlarge.
KERNEL(BM_row_converter, convert_row_8, (ConverterCase{MODE_8, 0, 0}));
KERNEL(BM_row_converter, convert_row_gray24, (ConverterCase{MODE_24, 1, 0}));
KERNEL(BM_row_converter, convert_row_color24, (ConverterCase{MODE_24, 0, 0}));
KERNEL(BM_row_converter, convert_row_swapped24, (ConverterCase{MODE_24, 0, 1}));
KERNEL(BM_row_converter, convert_row_gray32, (ConverterCase{MODE_32, 1, 0}));
KERNEL(BM_row_converter, convert_row_color32, (ConverterCase{MODE_32, 0, 0}));
KERNEL(BM_row_converter, convert_row_swapped32, (ConverterCase{MODE_32, 0, 1}));
KERNEL(BM_fit_enlarge, 320x240_11Bh, MODE_24);

BENCHMARK_MAIN();
