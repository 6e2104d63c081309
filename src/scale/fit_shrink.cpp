// Fit to screen, shrinking: the whole picture reduced by n/1024 to fit the
// screen, centred, every output pixel the area-weighted mean of the picture
// pixels it covers.
//
// Both passes spread weights the same way: each source pixel (or row) brings
// fit_width (fit_height) units and each output pixel (row) collects
// src_width (src_height); a source unit that straddles the end of an output
// unit is split between the two. Divisions happen only when an output pixel
// or row is complete, as multiplies by an exact reciprocal.
//
// The horizontal pass reads each picture row where it lies in the store.
// Which source pixels an output pixel covers, and with what weights, is the
// same on every row, so it is worked out once per view into a plan: for each
// output pixel the first source pixel of a window of `slots` pixels and the
// weight of each (0 past its span). Each output pixel is then a fixed run of
// multiply-adds with no test on the way.
//
// Colour rows go through one pass that scales a row across and, while the
// row's results are still in registers, adds them into the column sums (and
// on the row that completes an output row, finishes it). The order of the
// sums stays the same: each row's results are divided and truncated across
// before they are summed down.
#include "scale/fit_shrink_kernels.h"

#include "picture/viewport.h"
#include "platform/pc.h"
#include "scale/fit.h"
#include "scale/reciprocal.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"

#include <algorithm>
#include <cstring>

ShrinkPlan shrink_plan;

namespace {

// Output pixel k covers source units [k x src, (k+1) x src); source pixel i
// covers [i x fit, (i+1) x fit).
struct Span {
    uint32_t first, last;
};

Span span_of(int64_t k, int64_t src, int64_t fit) {
    return Span{static_cast<uint32_t>(k * src / fit), static_cast<uint32_t>(((k + 1) * src - 1) / fit)};
}

uint32_t overlap(int64_t i, int64_t k, int64_t src, int64_t fit) {
    const int64_t lo = std::max(i * fit, k * src), hi = std::min((i + 1) * fit, (k + 1) * src);
    return static_cast<uint32_t>(hi - lo);
}

}  // namespace

// Two neighbouring output pixels take turns block by block, (k step 0, k+1
// step 0, k step 1, ...), so that a 256-bit step finds the blocks of both
// side by side.
int16_t* weight_blocks(int32_t k) {
    const int32_t step = shrink_plan.components == 3 ? COLOUR_STEP : GREY_STEP;
    const size_t steps = static_cast<size_t>(shrink_plan.slots / step);
    return shrink_plan.weights + ((static_cast<size_t>(k / 2) * steps * 2) + (k % 2)) * 8;
}

namespace {

// Output pixel k by the plain rule, for the last pixels, whose windows
// would reach past the row, and for processors without the vector steps.
void shrink_pixel(const uint8_t* row, uint8_t* out, int32_t k) {
    const int64_t src = fit_state.src_width, fit = fit_state.fit_width;
    const Span span = span_of(k, src, fit);
    const int32_t c = shrink_plan.components;
    uint32_t sums[3] = {0, 0, 0};
    for (uint32_t i = span.first; i <= span.last; ++i) {
        const uint32_t w = overlap(i, k, src, fit);
        for (int32_t j = 0; j < c; ++j) sums[j] += row[static_cast<size_t>(i) * c + j] * w;
    }
    for (int32_t j = 0; j < c; ++j) {
        out[static_cast<size_t>(k) * c + j] = static_cast<uint8_t>(divide(sums[j], shrink_plan.width));
    }
}

// In the passes' own layout the column sums of a pair of output pixels are
// eight lanes, (c0, c1, c2, 0) of each; this is component j of pixel k.
size_t merged_lane(int32_t k, int32_t j) { return static_cast<size_t>(k / 2) * 8 + (k % 2) * 4 + j; }

// The pixels after the vector pairs, by the plain rule, into the passes'
// layout: scaled across into the scaled row first.
void merged_tail(const uint8_t* row, RowKind kind, const RowTarget& target) {
    uint8_t* scaled = fit_state.scaled_row;
    for (int32_t k = shrink_plan.vector_pixels; k < fit_state.fit_width; ++k) {
        shrink_pixel(row, scaled, k);
        for (int32_t j = 0; j < 3; ++j) {
            const uint32_t value = scaled[static_cast<size_t>(k) * 3 + j];
            uint32_t& sum = target.sums[merged_lane(k, j)];
            if (kind == ADDED_ROW) {
                sum += value * target.weight;
            } else {
                target.bytes[static_cast<size_t>(k) * 3 + j] =
                    static_cast<uint8_t>(divide(sum + value * target.weight, shrink_plan.height));
                sum = value * target.carry;
            }
        }
    }
}

// The largest number of source pixels one output pixel covers.
int32_t widest_span(int64_t src, int64_t fit) {
    uint32_t widest = 0;
    for (int64_t k = 0; k < fit; ++k) {
        const Span span = span_of(k, src, fit);
        widest = std::max(widest, span.last - span.first + 1);
    }
    return static_cast<int32_t>(widest);
}

}  // namespace

int32_t shrink_ratio(uint32_t width, uint32_t height) {
    const uint32_t screen_width = display_mode.width;
    const uint32_t screen_height = display_mode.height;
    uint32_t n = 1024;
    while (n > 0 && (width * n / 1024 > screen_width || height * n / 1024 > screen_height)) {
        --n;
    }
    return static_cast<int32_t>(n);
}

int open_shrink_plan() {
    const int64_t src = fit_state.src_width, fit = fit_state.fit_width;
    shrink_plan.components = static_cast<int32_t>(store_pixel_size());  // rows are read as they are stored
    shrink_plan.width = make_reciprocal(static_cast<uint32_t>(src));
    shrink_plan.vector_pixels = 0;
    shrink_plan.slots = 0;
    shrink_plan.merged = false;
    // The vector step needs 16-bit weights (at most fit_width) and a window
    // that stays inside the row; the colour lanes divide with a shift of 32
    // or more, which takes a width of 2 or more.
    const bool vector = (shrink_plan.components == 1 ? shrink_kernels.grey_across != nullptr
                                                     : shrink_kernels.colour_passes != nullptr) &&
                        fit > 0 && fit <= 32767 && src >= 2;
    if (!vector) return 0;
    const int32_t step = shrink_plan.components == 3 ? COLOUR_STEP : GREY_STEP;
    const int32_t span = widest_span(src, fit);
    const int32_t slots = (span + step - 1) / step * step;
    const uint64_t row_bytes = static_cast<uint64_t>(src) * shrink_plan.components;
    const uint64_t blocks = static_cast<uint64_t>(fit + 1) / 2 * 2 * (slots / step);
    const uint64_t bytes = blocks * 16 + static_cast<uint64_t>(fit) * 4 + 32;
    shrink_plan.block = pc::heap_alloc(bytes, nullptr);
    if (shrink_plan.block == nullptr) return -1;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(shrink_plan.block) + 31) & ~uintptr_t{31};
    shrink_plan.weights = reinterpret_cast<int16_t*>(aligned);
    shrink_plan.first = reinterpret_cast<uint32_t*>(aligned + blocks * 16);
    shrink_plan.slots = slots;
    // The bytes a window reads from its first: 16 from each load of the colour
    // passes, 8 from each step's first pixel of the grey one.
    uint64_t reach = static_cast<uint64_t>(slots - step) + 8;
    if (shrink_plan.components == 3) {
        shrink_plan.width = make_wide_reciprocal(static_cast<uint32_t>(src));
        shrink_plan.width_float = float_reciprocal(static_cast<uint32_t>(src));
        const bool in_float = src <= FLOAT_DIVISOR_LIMIT && fit_state.src_height <= int64_t{FLOAT_DIVISOR_LIMIT};
        reach = shrink_kernels.colour_passes(span, in_float, shrink_plan.passes);
    }
    std::memset(shrink_plan.weights, 0, blocks * 16);
    for (int64_t k = 0; k < fit; ++k) {
        const Span span_k = span_of(k, src, fit);
        const uint64_t first = static_cast<uint64_t>(span_k.first) * shrink_plan.components;
        if (first + reach > row_bytes) break;  // this and every later window would pass the row's end
        shrink_plan.first[k] = static_cast<uint32_t>(first);
        int16_t* w = weight_blocks(static_cast<int32_t>(k));
        for (uint32_t i = span_k.first; i <= span_k.last; ++i) {
            const int16_t weight = static_cast<int16_t>(overlap(i, k, src, fit));
            const uint32_t t = i - span_k.first;
            if (step == COLOUR_STEP) {
                // (w0, w1) in every pair of lanes of the step's block
                int16_t* lanes = w + (t / 2) * 16;
                for (int pair = 0; pair < 4; ++pair) lanes[2 * pair + t % 2] = weight;
            } else {
                w[(t / 8) * 16 + t % 8] = weight;
            }
        }
        shrink_plan.vector_pixels = static_cast<int32_t>(k + 1);
    }
    if (shrink_plan.components == 3) {
        shrink_plan.vector_pixels &= ~1;  // the colour passes go in pairs
        // The passes add into the column sums themselves when their layout,
        // eight lanes a pair from a 32-byte boundary, fits the buffer of
        // three lanes a picture pixel and the vertical weights (at most
        // fit_height) are 16-bit.
        const uintptr_t sums = reinterpret_cast<uintptr_t>(fit_state.column_sums);
        const uintptr_t aligned_sums = (sums + 31) & ~uintptr_t{31};
        shrink_plan.merged =
            shrink_plan.vector_pixels > 0 &&
            aligned_sums - sums + static_cast<uint64_t>(fit + 1) / 2 * 32 <= static_cast<uint64_t>(src) * 12 &&
            fit_state.fit_height <= 32767 && fit_state.src_height >= 2;
        if (shrink_plan.merged) {
            shrink_plan.height = make_wide_reciprocal(static_cast<uint32_t>(fit_state.src_height));
            shrink_plan.height_float = float_reciprocal(static_cast<uint32_t>(fit_state.src_height));
            shrink_plan.merged_sums = reinterpret_cast<uint32_t*>(aligned_sums);
        }
    }
    return 0;
}

void close_shrink_plan() {
    pc::heap_free(shrink_plan.block);
    shrink_plan = ShrinkPlan{};
}

void reset_shrink_plan() { shrink_plan = ShrinkPlan{}; }

void shrink_horizontal(const uint8_t* row) {
    uint8_t* out = fit_state.scaled_row;
    if (shrink_plan.vector_pixels > 0) {
        if (shrink_plan.components == 1) shrink_kernels.grey_across(row, out);
        else shrink_plan.passes[SCALED_ROW](row, RowTarget{out, nullptr, 0, 0});
    }
    for (int32_t k = shrink_plan.vector_pixels; k < fit_state.fit_width; ++k) shrink_pixel(row, out, k);
}

namespace {

// The next source row's share of the output rows: all of its fit_height
// units while an output row is open, else the part that completes the row
// and the carry that opens the next one.
struct RowShare {
    bool finishing;
    uint32_t part, carry;
};

RowShare next_row_share() {
    const int32_t src_height = fit_state.src_height;
    const int32_t fit_height = fit_state.fit_height;
    if (fit_state.row_phase + fit_height < src_height) {
        fit_state.row_phase += fit_height;
        return RowShare{false, static_cast<uint32_t>(fit_height), 0};
    }
    const uint32_t part = static_cast<uint32_t>(src_height - fit_state.row_phase);
    fit_state.row_phase = fit_height - static_cast<int32_t>(part);
    return RowShare{true, part, static_cast<uint32_t>(fit_state.row_phase)};
}

}  // namespace

bool shrink_row(const uint8_t* row) {
    if (!shrink_plan.merged) {
        shrink_horizontal(row);
        return shrink_vertical();
    }
    const RowShare share = next_row_share();
    const RowTarget target{fit_state.out_row, shrink_plan.merged_sums, share.part, share.carry};
    const RowKind kind = share.finishing ? FINISHING_ROW : ADDED_ROW;
    shrink_plan.passes[kind](row, target);
    merged_tail(row, kind, target);
    return kind == FINISHING_ROW;
}

bool shrink_vertical() {
    const int32_t src_height = fit_state.src_height;
    const int32_t fit_height = fit_state.fit_height;
    const size_t bytes = static_cast<size_t>(fit_state.fit_width) * shrink_plan.components;
    const uint8_t* __restrict scaled = fit_state.scaled_row;
    uint32_t* __restrict sums = fit_state.column_sums;
    // The weights are at most fit_height, which the vector steps take as
    // 16-bit values.
    const bool vector = fit_height <= 32767 && src_height >= 2 && shrink_kernels.add_rows != nullptr;
    const RowShare share = next_row_share();
    if (!share.finishing) {
        size_t j = 0;
        if (vector) j = shrink_kernels.add_rows(scaled, sums, bytes, share.part);
        for (; j < bytes; ++j) {
            sums[j] += scaled[j] * share.part;
        }
        return false;
    }
    const uint32_t part = share.part, carry = share.carry;
    const Reciprocal height = make_reciprocal(static_cast<uint32_t>(src_height));
    uint8_t* __restrict out = fit_state.out_row;
    size_t j = 0;
    if (vector) j = shrink_kernels.finish_rows(scaled, sums, out, bytes, part, carry, make_wide_reciprocal(src_height));
    for (; j < bytes; ++j) {
        sums[j] += scaled[j] * part;
        out[j] = static_cast<uint8_t>(divide(sums[j], height));
        sums[j] = scaled[j] * carry;
    }
    if (shrink_plan.components == 1) {
        // grey levels into the three equal components the output stage takes
        for (size_t i = bytes; i-- > 0;) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = out[i];
    }
    return true;
}

ViewResult fit_shrink(int clear_first, const uint8_t* pixels) {
    if (open_fit_view(clear_first, shrink_ratio, open_shrink_plan, "Z-1") != 0) {
        return left_as_if_space();  // no usable ratio, nothing to shrink, or no memory
    }

    // Rows are read where they lie; a grey row is one byte a pixel.
    const size_t row_bytes = static_cast<size_t>(fit_state.src_width) * shrink_plan.components;
    const uint8_t* row = pixels;
    for (int32_t y = 0; y < fit_state.src_height; ++y, row += row_bytes) {
        if (pc::key_waiting()) {
            break;  // the key is the result, read below
        }
        if (shrink_row(row)) {
            write_fit_row();
        }
    }
    close_shrink_plan();
    close_fit_buffers();
    return read_leaving_key();
}