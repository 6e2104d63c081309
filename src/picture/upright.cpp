// The upright store. A stored row of W pixels is an upright row in the
// orientations that keep rows rows (2 to 4: the same row or the one H - 1 - y
// from the top, mirrored or not), decoded straight into its place; in the
// transposing ones (5 to 8) it is an upright column. Writing a column pixel
// by pixel would touch a new cache line, and often a new page, for every
// pixel, so stored rows are held in a band and placed a band at a time: each
// upright row then receives band_rows pixels in one go. The rows of a band
// need not follow one another: where the early pass skips the rows the
// window does not show, a band gathers the ones it needs, and is drawn from
// itself rather than placed, as the final pass fills the store anew.
//
// Drawing follows the same shapes: an upright row that lies in the window is
// drawn at once; placed columns are drawn once enough of them have gathered
// that a sweep down the screen, which moves the bank window through every
// bank the view covers, is worth it, and at once when the window or the pass
// is complete.
#include "picture/upright.h"

#include <cstring>
#include <iterator>

#include "picture/band_placement.h"
#include "picture/image_store.h"
#include "picture/pixel_form.h"
#include "picture/pixel_rows.h"
#include "picture/viewport.h"
#include "vesa/frame_buffer.h"

UprightRows upright_rows;

namespace {

// Sweeps down the screen a pass at most, besides the one that completes the
// window: each moves the bank window through every bank the view covers,
// and a 24 MP photo's rows are decoded in about the time of six window
// refreshes, so more sweeps would cost more than they show.
constexpr uint32_t DRAWS_PER_PASS = 4;

// The stored pixels of a span in the display's form, for the pixel form in force.
using SpanForm = void (*)(const uint8_t* in, uint8_t* out, uint32_t count);

void copy_pixels_8(const uint8_t* in, uint8_t* out, uint32_t count) { std::memcpy(out, in, count); }
void copy_pixels_24(const uint8_t* in, uint8_t* out, uint32_t count) { std::memcpy(out, in, size_t{count} * 3); }

SpanForm span_form() {
    // clang-format off
    static constexpr SpanForm forms[] = {
        copy_pixels_8,          copy_pixels_8,          // indexed, grey
        pack_grey_pixels_16,    pack_colour_pixels_16,
        grey_pixels_24,         copy_pixels_24,         swap_pixels_24,
        grey_pixels_32,         widen_pixels_32,        swap_widen_pixels_32,
    };
    // clang-format on
    static_assert(std::size(forms) == PIXEL_FORM_COUNT);
    return forms[pixel_form];
}

uint32_t row_bytes() { return upright_rows.stored_width * upright_rows.pixel_size; }

// The columns of [left, right) that the view keeps, as offsets from left,
// into kept_columns; how many.
uint32_t find_kept_columns(uint32_t left, uint32_t right) {
    uint32_t kept = 0;
    for (uint32_t column = left; column < right; ++column)
        if ((*view_state.keeps_row)(static_cast<int32_t>(column))) upright_rows.kept_columns[kept++] = column - left;
    return kept;
}

// The pixels at `offsets` from `source`, side by side.
template <uint32_t S>
void gather_pixels(const uint8_t* source, const uint32_t* offsets, uint32_t count, uint8_t* out) {
    for (uint32_t i = 0; i < count; ++i) std::memcpy(out + size_t{i} * S, source + size_t{offsets[i]} * S, S);
}

void gather_store_pixels(const uint8_t* source, uint32_t count, uint8_t* out) {
    if (upright_rows.pixel_size == 1) gather_pixels<1>(source, upright_rows.kept_columns, count, out);
    else gather_pixels<3>(source, upright_rows.kept_columns, count, out);
}

// Upright rows [top, bottom), columns [left, right), as far as the window
// shows them, each through the span writer in force. Only the pixels of
// the kept columns are read from the store and put into the display's form.
void draw_upright_block(uint32_t top, uint32_t bottom, uint32_t left, uint32_t right) {
    const auto visible_rows = static_cast<uint32_t>(view_state.visible_height);
    if (right > view_state.visible_width) right = view_state.visible_width;
    if (bottom > visible_rows) bottom = visible_rows;
    if (left >= right) return;
    const SpanForm form = span_form();
    const uint32_t size = upright_rows.pixel_size;
    const uint32_t count = find_kept_columns(left, right);
    const bool all_kept = count == right - left;
    for (uint32_t row = top; row < bottom; ++row) {
        if (!(*view_state.keeps_row)(static_cast<int32_t>(row))) continue;
        const uint8_t* source = image_store.pixels + (uint64_t{row} * view_state.picture_width + left) * size;
        if (!all_kept) {
            gather_store_pixels(source, count, upright_rows.gathered);
            source = upright_rows.gathered;
        }
        form(source, image_store.line_buffer, count);
        (*upright_rows.span_writer)(left, row, count, image_store.line_buffer);
    }
}

// The upright row a stored row becomes in the orientations that keep rows.
uint32_t upright_row_of(uint32_t stored_row) {
    const int o = upright_rows.orientation;
    const bool bottom_up = o == ORIENTATION_HALF_TURN || o == ORIENTATION_FLIPPED;
    return bottom_up ? upright_rows.stored_height - 1 - stored_row : stored_row;
}

// Where the library puts the next stored row: its upright row, or the band.
uint8_t* next_row_place() {
    if (upright_rows.next_row >= upright_rows.stored_height) return image_store.pixels;  // no row comes
    if (orientation_transposes(upright_rows.orientation))
        return upright_rows.band + uint64_t{upright_rows.band_fill} * row_bytes();
    return image_store.pixels + uint64_t{upright_row_of(upright_rows.next_row)} * row_bytes();
}

// Left and right exchanged, in place.
template <uint32_t S>
void mirror_pixels(uint8_t* row, uint32_t count) {
    uint8_t* left = row;
    uint8_t* right = row + size_t{count - 1} * S;
    for (; left < right; left += S, right -= S)
        for (uint32_t b = 0; b < S; ++b) {
            const uint8_t kept = left[b];
            left[b] = right[b];
            right[b] = kept;
        }
}

void mirror_row(uint8_t* row) {
    if (upright_rows.stored_width == 0) return;
    if (upright_rows.pixel_size == 1) mirror_pixels<1>(row, upright_rows.stored_width);
    else mirror_pixels<3>(row, upright_rows.stored_width);
}

// The band's rows in the order of the upright columns they land in.
struct BandOrder {
    const uint8_t* sources[UPRIGHT_BAND_ROWS];
    uint32_t columns[UPRIGHT_BAND_ROWS];
    uint32_t fill = 0;
    bool side_by_side = true;
};

BandOrder band_order() {
    BandOrder order;
    order.fill = upright_rows.band_fill;
    const int o = upright_rows.orientation;
    // Columns fall as the stored rows rise in 6 and 7: the band is read backwards.
    const bool columns_down = o == ORIENTATION_CLOCKWISE || o == ORIENTATION_TRANSVERSE;
    for (uint32_t k = 0; k < order.fill; ++k) {
        const uint32_t band_row = columns_down ? order.fill - 1 - k : k;
        order.sources[k] = upright_rows.band + uint64_t{band_row} * row_bytes();
        order.columns[k] = upright_rows.band_columns[band_row];
        if (k > 0 && order.columns[k] != order.columns[0] + k) order.side_by_side = false;
    }
    return order;
}

bool upright_rows_reversed() {
    const int o = upright_rows.orientation;
    return o == ORIENTATION_TRANSVERSE || o == ORIENTATION_ANTICLOCKWISE;
}

// Whether the view keeps no column strictly between `left` and `right`.
bool none_kept_between(uint32_t left, uint32_t right) {
    for (uint32_t column = left + 1; column < right; ++column)
        if ((*view_state.keeps_row)(static_cast<int32_t>(column))) return false;
    return true;
}

// The band drawn from itself: before the band is placed, so that the
// store's pages that the placement touches first (one run in each upright
// row, all of them) need not be in before the picture shows; and instead of
// placing the early pass's gathered rows. Its shown columns go out as few
// spans a row as the view allows: those with no kept column between them
// lie side by side on the screen (at full size, adjacent columns; reduced,
// the early pass's rows, which are the kept columns in turn).
void draw_band_directly(const BandOrder& order) {
    const uint32_t size = upright_rows.pixel_size;
    const SpanForm form = span_form();
    const auto visible_rows = static_cast<uint32_t>(view_state.visible_height);
    const uint32_t rows = visible_rows < view_state.picture_height ? visible_rows : view_state.picture_height;
    // The band rows the window shows, in the order of their columns, and
    // where each span of them starts.
    uint32_t shown[UPRIGHT_BAND_ROWS];
    uint32_t span_starts[UPRIGHT_BAND_ROWS + 1];
    uint32_t count = 0, spans = 0;
    for (uint32_t k = 0; k < order.fill; ++k) {
        const uint32_t column = order.columns[k];
        if (column >= view_state.visible_width || !(*view_state.keeps_row)(static_cast<int32_t>(column))) continue;
        if (count == 0 || !none_kept_between(order.columns[shown[count - 1]], column)) span_starts[spans++] = count;
        shown[count++] = k;
    }
    span_starts[spans] = count;
    uint8_t span[UPRIGHT_BAND_ROWS * 3];
    for (uint32_t row = 0; row < rows; ++row) {
        if (!(*view_state.keeps_row)(static_cast<int32_t>(row))) continue;
        const size_t at = size_t{upright_rows_reversed() ? upright_rows.stored_width - 1 - row : row} * size;
        for (uint32_t s = 0; s < spans; ++s) {
            const uint32_t first = span_starts[s], end = span_starts[s + 1];
            for (uint32_t i = first; i < end; ++i)
                std::memcpy(span + (i - first) * size, order.sources[shown[i]] + at, size);
            form(span, image_store.line_buffer, end - first);
            (*upright_rows.span_writer)(order.columns[shown[first]], row, end - first, image_store.line_buffer);
        }
    }
}

// The band's rows as upright columns; its columns join the undrawn ones.
void place_band(const BandOrder& order) {
    const uint32_t fill = order.fill;
    if (fill == 0) return;
    const uint8_t* const* sources = order.sources;
    const uint32_t* columns = order.columns;
    const bool side_by_side = order.side_by_side;
    const BandPlacement placement{sources,
                                  columns,
                                  fill,
                                  upright_rows.stored_width,
                                  image_store.pixels,
                                  uint64_t{view_state.picture_width} * upright_rows.pixel_size,
                                  upright_rows_reversed(),
                                  side_by_side};
    if (upright_rows.pixel_size == 1) place_band_rows<1, UPRIGHT_BAND_ROWS>(placement);
    else place_band_rows<3, UPRIGHT_BAND_ROWS>(placement);

    upright_rows.band_fill = 0;

    const uint32_t first = columns[0], end = columns[fill - 1] + 1;
    if (upright_rows.undrawn_first == upright_rows.undrawn_end) {
        upright_rows.undrawn_first = first;
        upright_rows.undrawn_end = end;
    } else {
        if (first < upright_rows.undrawn_first) upright_rows.undrawn_first = first;
        if (end > upright_rows.undrawn_end) upright_rows.undrawn_end = end;
    }
}

void draw_undrawn_columns() {
    draw_upright_block(0, view_state.picture_height, upright_rows.undrawn_first, upright_rows.undrawn_end);
    upright_rows.undrawn_first = upright_rows.undrawn_end = 0;
}

// A band of rows gathered from apart, which only the early pass makes (it
// skips the rows the window does not show): drawn from the band and not
// placed. Nothing reads the store before the final pass has filled it
// again, and the columns of such a band lie apart, each in a cache line of
// its own in every upright row, so placing them would cost far more than
// the drawing. At the end of the window or the pass, the columns of the
// bands placed before are drawn too.
void take_gathered_band(const BandOrder& order, bool last) {
    if (upright_rows.band_shows) {
        draw_band_directly(order);
        upright_rows.drawn_in_pass = true;
    }
    upright_rows.band_fill = 0;
    upright_rows.band_shows = false;
    if (last && upright_rows.undrawn_first != upright_rows.undrawn_end) draw_undrawn_columns();
}

// A stored row into the band; a full band, or the last row of the window or
// of the pass, is placed, and the columns are drawn when it is time.
void take_band_row() {
    const int o = upright_rows.orientation;
    const bool columns_down = o == ORIENTATION_CLOCKWISE || o == ORIENTATION_TRANSVERSE;
    const uint32_t row = upright_rows.next_row;
    upright_rows.band_columns[upright_rows.band_fill++] = columns_down ? upright_rows.stored_height - 1 - row : row;
    const uint32_t taken = ++upright_rows.next_row;
    const bool window_done = taken == upright_rows.window_rows;
    const bool pass_done = taken == upright_rows.stored_height;
    // Until the window shows something of the pass, a band is placed and
    // drawn as soon as it holds a shown column: the picture appears with
    // its first rows.
    const uint32_t column = upright_rows.band_columns[upright_rows.band_fill - 1];
    if (column < view_state.visible_width && (*view_state.keeps_row)(static_cast<int32_t>(column)))
        upright_rows.band_shows = true;
    const bool first_shown = !upright_rows.drawn_in_pass && upright_rows.band_shows;
    if (!first_shown && upright_rows.band_fill < upright_rows.band_rows && !window_done && !pass_done) return;
    const BandOrder order = band_order();
    if (!order.side_by_side) {
        take_gathered_band(order, window_done || pass_done);
        return;
    }
    const bool drawn_first = first_shown && upright_rows.undrawn_first == upright_rows.undrawn_end;
    if (drawn_first) draw_band_directly(order);
    place_band(order);
    upright_rows.band_shows = false;
    if (drawn_first) {
        upright_rows.undrawn_first = upright_rows.undrawn_end = 0;
        upright_rows.drawn_in_pass = true;
    }
    if (upright_rows.undrawn_end - upright_rows.undrawn_first >= upright_rows.draw_columns || first_shown ||
        window_done || pass_done) {
        draw_undrawn_columns();
        upright_rows.drawn_in_pass = upright_rows.drawn_in_pass || first_shown;
    }
}

// A stored row that is an upright row: mirrored where it must be, then drawn.
void take_row_as_row() {
    const uint32_t row = upright_row_of(upright_rows.next_row);
    ++upright_rows.next_row;
    const int o = upright_rows.orientation;
    if (o == ORIENTATION_MIRRORED || o == ORIENTATION_HALF_TURN)
        mirror_row(image_store.pixels + uint64_t{row} * row_bytes());
    draw_upright_block(row, row + 1, 0, view_state.picture_width);
}

}  // namespace

uint32_t upright_width(int orientation, uint32_t stored_width, uint32_t stored_height) {
    return orientation_transposes(orientation) ? stored_height : stored_width;
}

uint32_t upright_height(int orientation, uint32_t stored_width, uint32_t stored_height) {
    return orientation_transposes(orientation) ? stored_width : stored_height;
}

void open_upright_rows(int orientation, uint32_t stored_width, uint32_t stored_height, uint8_t* band,
                       uint32_t* kept_columns, uint8_t* gathered) {
    upright_rows.orientation = orientation;
    upright_rows.stored_width = stored_width;
    upright_rows.stored_height = stored_height;
    upright_rows.pixel_size = store_pixel_size();
    if (upright_rows.span_writer == nullptr) upright_rows.span_writer = write_window_span;
    upright_rows.kept_columns = kept_columns;
    upright_rows.gathered = gathered;
    // The last stored row the window needs while decoding: the early pass
    // ends there, and its band is placed and drawn there.
    upright_rows.window_rows = 0;
    for (uint32_t row = stored_height; row > 0; --row)
        if (window_needs_stored_row(row - 1)) {
            upright_rows.window_rows = row;
            break;
        }
    upright_rows.band_rows = upright_band_rows(orientation, stored_height);
    if (orientation_transposes(orientation)) {
        upright_rows.band = band;
        const uint32_t spread = stored_height / DRAWS_PER_PASS;
        upright_rows.draw_columns = spread > upright_rows.band_rows ? spread : upright_rows.band_rows;
    }
    row_intake = RowIntake{take_upright_row, pass_over_upright_rows, restart_upright_rows};
    restart_upright_rows();
}

uint32_t upright_band_rows(int orientation, uint32_t stored_height) {
    if (!orientation_transposes(orientation)) return 0;
    return stored_height < UPRIGHT_BAND_ROWS ? stored_height : UPRIGHT_BAND_ROWS;
}

void take_upright_row(const uint8_t* row, uint32_t length) {
    if (upright_rows.next_row >= upright_rows.stored_height) return;                    // the pass is complete
    if (row != image_store.write_pos) std::memcpy(image_store.write_pos, row, length);  // else made in place
    if (orientation_transposes(upright_rows.orientation)) take_band_row();
    else take_row_as_row();
    image_store.write_pos = next_row_place();
}

void restart_upright_rows() {
    upright_rows.next_row = 0;
    upright_rows.band_fill = 0;
    upright_rows.undrawn_first = upright_rows.undrawn_end = 0;
    upright_rows.drawn_in_pass = false;
    upright_rows.band_shows = false;
    image_store.write_pos = next_row_place();
}

void pass_over_upright_rows(uint32_t count, uint32_t) {
    const uint32_t left = upright_rows.stored_height - upright_rows.next_row;
    upright_rows.next_row += count < left ? count : left;
    image_store.write_pos = next_row_place();
}

bool window_needs_stored_row(uint32_t row) {
    const int o = upright_rows.orientation;
    const bool counts_down = o == ORIENTATION_HALF_TURN || o == ORIENTATION_FLIPPED || o == ORIENTATION_CLOCKWISE ||
                             o == ORIENTATION_TRANSVERSE;
    const uint32_t line = counts_down ? upright_rows.stored_height - 1 - row : row;
    const uint32_t reach =
        orientation_transposes(o) ? view_state.visible_width : static_cast<uint32_t>(view_state.visible_height);
    return line < reach && (*view_state.keeps_row)(static_cast<int32_t>(line));
}

int write_window_span(uint32_t column, uint32_t row, uint32_t count, uint8_t* pixels) {
    return write_run(view_state.screen_x + column, view_state.screen_y + row, count, pixels);
}
