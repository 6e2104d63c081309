// The fit shrink's plan and the vector kernels that run it. The area rule
// and the making of the plan are in fit_shrink.cpp; the kernels, in
// fit_shrink_kernels.cpp, are chosen once by the processor's features, and
// a processor without them takes the plain rule throughout.
#pragma once

#include "scale/reciprocal.h"

#include <cstddef>
#include <cstdint>

// What a colour row pass does with each pair of output pixels once it has
// divided them across: writes their bytes to the scaled row, adds them into
// the column sums, or adds them and finishes the output row.
enum RowKind { SCALED_ROW, ADDED_ROW, FINISHING_ROW };

// The rows' side of a pass: where its bytes go, the column sums and the
// vertical weights of the row (for a finishing row, the part that ends the
// output row and the carry that starts the next one).
struct RowTarget {
    uint8_t* bytes;
    uint32_t* sums;
    uint32_t weight;
    uint32_t carry;
};

using RowPass = void (*)(const uint8_t* row, const RowTarget& target);

// The horizontal pass's plan. Weights are 16-bit, laid out as the vector
// steps read them: for three-byte pixels one 16-byte block per two pixels
// (w0, w1 repeated four times), for grey pixels one block per eight pixels;
// see weight_blocks for the order of the blocks.
struct ShrinkPlan {
    int32_t components = 3;      // 3 for colour, 1 for grey
    int32_t slots = 0;           // window width in pixels, a whole number of steps
    int32_t vector_pixels = 0;   // output pixels [0, vector_pixels) take the vector step
    uint32_t* first = nullptr;   // per output pixel: byte offset of its window in the row
    int16_t* weights = nullptr;  // per output pixel: slots / step blocks of 8
    void* block = nullptr;       // the one allocation behind first and weights
    Reciprocal width;            // division by src_width
    Reciprocal height;           // division by src_height
    float width_float = 0;       // the same in single precision, where exact
    float height_float = 0;
    // Colour rows with 256-bit vectors: one pass per kind of row, and
    // whether the column sums take the passes' own layout (see fit_shrink.cpp).
    RowPass passes[3] = {nullptr, nullptr, nullptr};
    bool merged = false;
    uint32_t* merged_sums = nullptr;  // the column sums in that layout, on a 32-byte boundary
};

extern ShrinkPlan shrink_plan;

constexpr int32_t COLOUR_STEP = 2;  // pixels per weight block
constexpr int32_t GREY_STEP = 8;

// The weight blocks of output pixel k.
int16_t* weight_blocks(int32_t k);

// The kernels one processor offers; an absent one is null, and its work is
// done by the plain rule.
struct ShrinkKernels {
    // Grey rows across (SSSE3), output pixels [0, vector_pixels) of the plan.
    void (*grey_across)(const uint8_t* row, uint8_t* out);
    // The three colour passes (AVX2) for windows of `span` pixels, dividing
    // in single precision or by the plan's wide reciprocals; returns the
    // bytes a window reads from its first.
    uint32_t (*colour_passes)(int32_t span, bool in_float, RowPass passes[3]);
    // The vertical pass's column loops (AVX2), eight bytes a step; they
    // return the bytes done, for weights of at most 16 bits and a reciprocal
    // of shift 32 or more.
    size_t (*add_rows)(const uint8_t* scaled, uint32_t* sums, size_t bytes, uint32_t weight);
    size_t (*finish_rows)(const uint8_t* scaled, uint32_t* sums, uint8_t* out, size_t bytes, uint32_t part,
                          uint32_t carry, Reciprocal r);
};

// Chosen at start-up by the processor's features.
extern const ShrinkKernels shrink_kernels;
