// Reduction while decoding: a picture larger than the screen is subsampled
// by n/1024 as its rows arrive, so that the whole of it shows at once.
//
// One table of 1024 entries, the keep mask, says which columns and which rows
// are kept (their number modulo 1024). The reducing row writer stands in for
// write_run while decoding: it drops the rows the mask drops, squeezes the
// kept pixels of a row together in the line buffer and stacks the kept rows
// from the top of the reduced view. No averaging: palette indexes survive.
#include "scale/reduction.h"

#include <cstdlib>
#include <cstring>

#include "picture/upright.h"
#include "picture/viewport.h"
#include "platform/pc.h"
#include "scale/fit.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"
#include "vesa/messages.h"

uint8_t* keep_mask = nullptr;
int32_t reduction_ratio = 0;
int32_t rows_kept = 0;
int (*compact_row)(uint8_t* line) = nullptr;

int choose_reduction(uint32_t width, uint32_t height) {
    free_keep_mask();  // a second set-up must not lose the first mask
    keep_mask = static_cast<uint8_t*>(allocate_or_hold(KEEP_MASK_LENGTH, "vload-4"));
    if (keep_mask == nullptr) return -1;
    // The same largest-n search as the fit-to-screen shrink.
    const int32_t n = shrink_ratio(width, height);
    if (n == KEEP_MASK_LENGTH || n == 0) {
        reduction_ratio = 0;  // fits already, or not even 1/1024 fits
    } else {
        reduction_ratio = n;
        build_keep_mask(keep_mask, KEEP_MASK_LENGTH, n);
    }
    std::atexit(free_keep_mask);
    return 0;
}

int open_reduction(uint32_t width, uint32_t height) {
    if (choose_reduction(width, height) == -1) return -1;
    if (reduction_ratio == 0) {
        place_at_full_size(width, height);
        return 0;
    }
    set_reduced_view(width, height, reduction_ratio);
    view_state.row_writer = reduced_row_writer;
    view_state.keeps_row = reduction_keeps_row;
    choose_compact_row();
    count_kept_entries();
    upright_rows.span_writer = reduced_span_writer;
    return 0;
}

// Marks b = min(n, L - n) entries spread evenly, the k-th at k * ceil(L*L/b) / L;
// when more than half are kept, the marked ones are the dropped ones.
void build_keep_mask(uint8_t* mask, int length, int n) {
    if (n >= length) {
        std::memset(mask, 1, static_cast<size_t>(length));
        return;
    }
    std::memset(mask, 0, static_cast<size_t>(length));
    if (n <= 0) {
        return;  // nothing kept; also keeps the step's division defined
    }
    const int32_t spread = 2 * n <= length ? n : length - n;
    const int32_t area = length * length;
    const int32_t step = (area + spread - 1) / spread;
    for (int32_t s = 0; s < area; s += step) {
        mask[s / length] = 1;
    }
    if (spread != n) {
        for (int i = 0; i < length; ++i) {
            mask[i] ^= 1;
        }
    }
}

namespace {

// Moves the pixels of kept columns down to the next free place, in place.
// Every pixel is copied and the place moves on only for a kept one, so the
// loop has no branch to mispredict; the place never passes the pixel being
// read, nor lies less than a pixel behind it, so no pixel is overwritten
// before it is read.
template <size_t P>
int compact_pixels(uint8_t* line, uint32_t first, uint32_t count) {
    const uint8_t* in = line;
    uint8_t* out = line;
    for (uint32_t i = first; i < first + count; ++i, in += P) {
        for (size_t b = 0; b < P; ++b) out[b] = in[b];
        out += keep_mask[i % KEEP_MASK_LENGTH] != 0 ? P : 0;
    }
    return static_cast<int>(static_cast<size_t>(out - line) / P);
}

template <size_t P>
int compact_whole_row(uint8_t* line) {
    return compact_pixels<P>(line, 0, view_state.picture_width);
}

// The kept entries before each entry of the mask, and all of them at the end.
uint16_t kept_before_entry[KEEP_MASK_LENGTH + 1];

// How many of the columns (or rows) before `index` the mask keeps.
uint32_t kept_before(uint32_t index) {
    return index / KEEP_MASK_LENGTH * kept_before_entry[KEEP_MASK_LENGTH] + kept_before_entry[index % KEEP_MASK_LENGTH];
}

}  // namespace

int compact_row_1(uint8_t* line) { return compact_whole_row<1>(line); }
int compact_row_2(uint8_t* line) { return compact_whole_row<2>(line); }
int compact_row_3(uint8_t* line) { return compact_whole_row<3>(line); }
int compact_row_4(uint8_t* line) { return compact_whole_row<4>(line); }

void choose_compact_row() {
    static constexpr int (*compactors[4])(uint8_t*) = {compact_row_1, compact_row_2, compact_row_3, compact_row_4};
    const uint32_t bytes = display_mode.bytes_per_pixel;
    if (bytes >= 1 && bytes <= 4) {
        compact_row = compactors[bytes - 1];
    }
}

void count_kept_entries() {
    uint16_t kept = 0;
    for (int i = 0; i < KEEP_MASK_LENGTH; ++i) {
        kept_before_entry[i] = kept;
        kept = static_cast<uint16_t>(kept + (keep_mask[i] != 0 ? 1 : 0));
    }
    kept_before_entry[KEEP_MASK_LENGTH] = kept;
}

bool reduction_keeps_row(int32_t row) { return keep_mask[static_cast<uint32_t>(row) % KEEP_MASK_LENGTH] != 0; }

// Called by the converters while decoding, for the row being stored. The
// mask keeps at most one column and one row more than the size the view was
// centred for, so a kept row is clipped to the screen's right edge and a
// kept row below the last screen row is dropped.
int reduced_row_writer(uint32_t x, uint32_t y, uint32_t count, uint8_t* line) {
    (void)count;  // the compaction walks the whole picture row
    // The reduced view shows every picture row at its own window row.
    const int32_t row = static_cast<int32_t>(y - view_state.screen_y);
    if (!reduction_keeps_row(row)) {
        return 0;
    }
    uint32_t kept = static_cast<uint32_t>(compact_row(line));
    const uint32_t screen_row = view_state.screen_y + static_cast<uint32_t>(rows_kept);
    rows_kept += 1;
    if (screen_row >= display_mode.height || x >= display_mode.width) {
        return 0;
    }
    if (kept > display_mode.width - x) {
        kept = display_mode.width - x;
    }
    return write_run(x, screen_row, kept, line);
}

// The reduced view of a span: its kept pixels go where the kept columns
// and rows before it leave off, clipped to the screen as whole rows are.
int reduced_span_writer(uint32_t column, uint32_t row, uint32_t count, uint8_t* line) {
    uint32_t kept = count;
    const uint32_t x = view_state.screen_x + kept_before(column);
    const uint32_t y = view_state.screen_y + kept_before(row);
    if (y >= display_mode.height || x >= display_mode.width || kept == 0) {
        return 0;
    }
    if (kept > display_mode.width - x) {
        kept = display_mode.width - x;
    }
    return write_run(x, y, kept, line);
}

void free_keep_mask() {
    if (keep_mask != nullptr) {
        pc::heap_free(keep_mask);
        keep_mask = nullptr;
    }
}
