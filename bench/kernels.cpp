// Kernels of the drawing paths on the emulated PC, each timed beside a
// memcpy or memset of the same bytes in the same process: the row
// converters of every mode, a full redraw through write_run and window A,
// the fit-to-screen shrink and enlarge, the magnified view, the quarter turn
// and the software clear.
//
// Every benchmark reports `of_baseline`: the baseline's time over the
// kernel's for the same work, so 1 is as fast as memcpy (or memset) and 0.5
// half as fast; `baseline_ms` is the baseline's own time for one iteration.
// The machine is booted in-process, headless and without a key script, so
// the key-waiting test answers no and a key read gets q, as in `-!` runs.
//
//   morvane_kernels [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "scale/fit.h"
#include "scale/magnify.h"
#include "vesa/display_check.h"
#include "vesa/frame_buffer.h"
#include "vesa/options.h"
#include "view/image_store.h"
#include "view/rotation.h"
#include "view/viewport.h"

namespace {

using Clock = std::chrono::steady_clock;

// The default card's 1280 x 1024 modes.
constexpr uint32_t MODE_8 = 0x107;
constexpr uint32_t MODE_16 = 0x11A;
constexpr uint32_t MODE_24 = 0x11B;
constexpr uint32_t MODE_32 = 0x123;
constexpr uint32_t SCREEN_WIDTH = 1280;
constexpr uint32_t SCREEN_HEIGHT = 1024;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `kernel` for the benchmark's iterations, then `baseline` as many
// times, and reports the ratio of their times.
template <class Kernel, class Baseline>
void measure(benchmark::State& state, uint64_t bytes, Kernel kernel, Baseline baseline) {
    const Clock::time_point start = Clock::now();
    for (auto _ : state) kernel();
    const double kernel_seconds = seconds_since(start);
    const Clock::time_point base_start = Clock::now();
    for (int64_t i = 0; i < static_cast<int64_t>(state.iterations()); ++i) {
        baseline();
        benchmark::ClobberMemory();
    }
    const double base_seconds = seconds_since(base_start);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["of_baseline"] = base_seconds / kernel_seconds;
    state.counters["baseline_ms"] = base_seconds * 1000 / static_cast<double>(state.iterations());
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
    options = Options{};
    display_mode = DisplayMode{};
    view_state = ViewState{};
    image_store = ImageStore{};
    magnify_state = MagnifyState{};
    fit_state = FitState{};
    current_bank = -1;
    check_display(mode);
    options.grayscale = grayscale;
    options.swap_red_blue = options.swap_red_blue || swapped;
    enter_display_mode(mode);
    if (open_image_store(width, height) != 0) std::abort();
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

// A full-screen redraw through write_run and the emulated window A, beside
// a memcpy of the screen's bytes.
void BM_redraw_view(benchmark::State& state, uint32_t mode) {
    start_with_picture(mode, SCREEN_WIDTH, SCREEN_HEIGHT);
    const uint64_t bytes = uint64_t{SCREEN_WIDTH} * SCREEN_HEIGHT * display_mode.bytes_per_pixel;
    const std::vector<uint8_t> source = touched(bytes);
    std::vector<uint8_t> target = touched(bytes);
    measure(
        state, bytes, [] { redraw_view(0, 0); },
        [&] { std::memcpy(target.data(), source.data(), bytes); });
}

// One memcpy pass over the store is the yardstick of the whole-picture kernels.
void copy_store(std::vector<uint8_t>& target) {
    std::memcpy(target.data(), image_store.pixels, image_store.pixels_size);
}

void BM_fit_shrink(benchmark::State& state) {
    start_with_picture(MODE_24, 6000, 4000);
    std::vector<uint8_t> target = touched(image_store.pixels_size);
    measure(
        state, image_store.pixels_size, [] { benchmark::DoNotOptimize(fit_shrink(0, image_store.pixels)); },
        [&] { copy_store(target); });
}

// The enlarged picture is drawn and the screen cleared after the key: the
// baseline copies the drawn bytes and sets the screen's bytes.
void BM_fit_enlarge(benchmark::State& state) {
    start_with_picture(MODE_24, 320, 240);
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

void BM_draw_magnified(benchmark::State& state, int32_t factor) {
    start_with_picture(MODE_24, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (open_magnify(factor) != 0) std::abort();
    choose_mag_converter();
    const uint64_t bytes = uint64_t(magnify_state.shown_width) * magnify_state.shown_height * 3;
    const std::vector<uint8_t> source = touched(bytes);
    std::vector<uint8_t> target = touched(bytes);
    measure(
        state, bytes, [] { draw_magnified(0, 0); }, [&] { std::memcpy(target.data(), source.data(), bytes); });
    pc::heap_free(magnify_state.mag_line);
    magnify_state.mag_line = nullptr;
}

// 24 MP turned as the key 9 turns it; its buffer is taken anew each time.
void BM_rotate_quarter_turn(benchmark::State& state) {
    start_with_picture(MODE_24, 6000, 4000);
    std::vector<uint8_t> target = touched(image_store.pixels_size);
    measure(state, image_store.pixels_size, [] { rotate_quarter_turn(); }, [&] { copy_store(target); });
}

// Every bank zeroed through window A, beside a memset of as many bytes.
void BM_clear_screen(benchmark::State& state, uint32_t mode) {
    start_with_picture(mode, 16, 16);
    const uint64_t banks =
        (uint64_t{display_mode.height} * display_mode.bytes_per_line + display_mode.granularity - 1) /
        display_mode.granularity;
    const uint64_t bytes = banks * display_mode.granularity;
    std::vector<uint8_t> target = touched(bytes);
    measure(state, bytes, [] { clear_screen(); }, [&] { std::memset(target.data(), 0, bytes); });
}

}  // namespace

BENCHMARK_CAPTURE(BM_row_converter, convert_row_8, ConverterCase{MODE_8, 0, 0});
BENCHMARK_CAPTURE(BM_row_converter, convert_row_gray16, ConverterCase{MODE_16, 1, 0});
BENCHMARK_CAPTURE(BM_row_converter, convert_row_color16, ConverterCase{MODE_16, 0, 0});
BENCHMARK_CAPTURE(BM_row_converter, convert_row_gray24, ConverterCase{MODE_24, 1, 0});
BENCHMARK_CAPTURE(BM_row_converter, convert_row_color24, ConverterCase{MODE_24, 0, 0});
BENCHMARK_CAPTURE(BM_row_converter, convert_row_swapped24, ConverterCase{MODE_24, 0, 1});
BENCHMARK_CAPTURE(BM_row_converter, convert_row_gray32, ConverterCase{MODE_32, 1, 0});
BENCHMARK_CAPTURE(BM_row_converter, convert_row_color32, ConverterCase{MODE_32, 0, 0});
BENCHMARK_CAPTURE(BM_row_converter, convert_row_swapped32, ConverterCase{MODE_32, 0, 1});
BENCHMARK_CAPTURE(BM_redraw_view, 8bpp, MODE_8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_redraw_view, 16bpp, MODE_16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_redraw_view, 24bpp, MODE_24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_redraw_view, 32bpp, MODE_32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fit_shrink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fit_enlarge)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_draw_magnified, factor2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_draw_magnified, factor8, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotate_quarter_turn)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_clear_screen, 8bpp, MODE_8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_clear_screen, 24bpp, MODE_24)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
