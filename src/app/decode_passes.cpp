// The decode in output passes, for pictures that would otherwise show nothing
// until most of the work is done: a progressive file's first scan, or the
// two-pass quantiser's look at the whole picture. One early pass of the first
// scan (of a file at hand, of the quick scans after it too; in 8-bit modes
// quantised in one pass) draws the rows the screen shows; the library then
// reads the rest of the file and the final pass, with the settings of the
// options, draws over it and fills the store as a single pass would have.
// The keyboard is heard throughout: after each drawn row as always, and
// while the library reads input or runs the quantiser's first pass between
// the two.
//
// The early view is made only where it pays for itself (early_view_pays):
// for a stream, whose first scan may come long before the rest, and for a
// file at hand whose decode is long enough that the early pass, a small
// share of it, brings a picture much sooner.
#include "app/decode_passes.h"

#include <cstdlib>

#include "app/file_source.h"
#include "picture/upright.h"
#include "picture/viewport.h"
#include "platform/pc.h"

namespace {

constexpr int FIRST_SCAN = 1;

// Red, green, blue in either order: the sink decodes unquantised colour as blue, green, red.
bool is_full_colour(J_COLOR_SPACE space) {
#ifdef JCS_EXTENSIONS
    if (space == JCS_EXT_BGR) return true;
#endif
    return space == JCS_RGB;
}

// The progress hook listens only between the passes' rows: inside
// jpeg_read_scanlines the draw loop's key test after each row is the one.
bool listening = false;
jpeg_progress_mgr progress;

void listen_while_working(j_common_ptr) {
    if (listening) listen_for_escape();
}

// Rows into the sink until the picture is done, or sooner once `enough` says
// so; the keyboard is tested after each row is stored and drawn.
void draw_rows(j_decompress_ptr cinfo, DisplaySink* sink, bool (*enough)()) {
    while (cinfo->output_scanline < cinfo->output_height && !enough()) {
        const JDIMENSION rows = jpeg_read_scanlines(cinfo, sink->buffer, sink->buffer_height);
        (*sink->put_pixel_rows)(cinfo, sink, rows);
        listen_for_escape();
    }
}

// The stop test of a pass that draws every row.
bool not_before_the_end() { return false; }

// Whether the early pass decodes picture row `row` for the screen: the rows
// the window shows while decoding, of them only those the reduction keeps;
// under an orientation, the stored rows whose upright row or column that is.
bool early_pass_needs_row(JDIMENSION row) { return window_needs_stored_row(row); }

// The first row at or after `row` that the early pass needs; the height
// when none is left.
JDIMENSION next_needed_row(j_decompress_ptr cinfo, JDIMENSION row) {
    while (row < cinfo->output_height && !early_pass_needs_row(row)) ++row;
    return row;
}

// The early pass: the rows the screen shows, each stored and drawn, the
// library skipping the others (a skipped row of blocks is not even put
// through the inverse transform); it ends after the last row needed, where
// skipping on to the end would mark the input read to its end. A quantised
// pass reads every row up to there: the ordered dither's pattern runs on
// row by row, and a skip would shift it. A key test after each row and
// after each skip.
void draw_early_rows(j_decompress_ptr cinfo, DisplaySink* sink) {
    const bool may_skip = !cinfo->quantize_colors;
    for (;;) {
        const JDIMENSION row = cinfo->output_scanline;
        const JDIMENSION next = next_needed_row(cinfo, row);
        if (next >= cinfo->output_height) return;
        if (may_skip && next > row) {
            const JDIMENSION skipped = jpeg_skip_scanlines(cinfo, next - row);
            sink_pass_over_rows(cinfo, sink, skipped);
        } else {
            const JDIMENSION rows = jpeg_read_scanlines(cinfo, sink->buffer, sink->buffer_height);
            (*sink->put_pixel_rows)(cinfo, sink, rows);
        }
        listen_for_escape();
    }
}

// What the decode costs, in nanoseconds of the machine the benchmarks ran on
// (bench/README.md): the library's whole decode of progressive photographs
// of 4 to 18 million pixels at qualities 50 to 98 and every sampling came
// within a third, mostly a tenth, of blocks x 104 + bytes x 27.
constexpr uint64_t NS_PER_BLOCK = 104;  // an 8 x 8 block of one component, decoded and put out
constexpr uint64_t NS_PER_BYTE = 27;    // a byte of the stream, entropy-decoded
// The two-pass quantiser's look at the picture and its dithered pass.
constexpr uint64_t NS_PER_QUANTISED_PIXEL = 12;
// A block of an early pass: block smoothing of a first scan, or a plain
// output pass of a single-scan file.
constexpr uint64_t NS_PER_SMOOTHED_BLOCK = 70;
constexpr uint64_t NS_PER_PLAIN_BLOCK = 25;
// An early view is made of a file at hand when its final picture would take
// at least this long, and the early pass (costed as if it covered every row,
// as it does under the reduction) at most a quarter of that.
constexpr uint64_t EARLY_VIEW_MIN_WAIT_NS = 100'000'000;
constexpr uint64_t EARLY_VIEW_MAX_SHARE = 4;

// Whether an early view pays for itself, decided from sizes alone, so that a
// run's screens never hang on the machine's speed. A stream (a pipe, a
// FIFO, a terminal) may bring its first scan long before the rest: it always
// gets one, as soon as the first scan is in. A file at hand is read as fast
// as it is decoded, so its final picture waits only for the decode's work:
// a short decode is shown at once by a single pass.
bool early_view_pays(j_decompress_ptr cinfo, bool two_pass_map) {
    const int64_t bytes = picture_bytes_at_hand();
    if (bytes < 0) return true;
    uint64_t blocks = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci)
        blocks += uint64_t{cinfo->comp_info[ci].width_in_blocks} * cinfo->comp_info[ci].height_in_blocks;
    uint64_t wait = blocks * NS_PER_BLOCK + static_cast<uint64_t>(bytes) * NS_PER_BYTE;
    if (two_pass_map) wait += uint64_t{cinfo->output_width} * cinfo->output_height * NS_PER_QUANTISED_PIXEL;
    const uint64_t early = blocks * (jpeg_has_multiple_scans(cinfo) ? NS_PER_SMOOTHED_BLOCK : NS_PER_PLAIN_BLOCK);
    return wait >= EARLY_VIEW_MIN_WAIT_NS && early * EARLY_VIEW_MAX_SHARE <= wait;
}

// Whether the scan whose header the library has just read is a first look
// at its coefficients that is quick to read and leaves the early pass less
// to smooth: the first bits of coefficients not yet begun (no refinement),
// either the lowest frequencies (up to the fifth) or colour without the
// luminance. The usual progression's second to fourth scans are so (about a
// twentieth of the stream together); its fifth, the luminance's upper
// frequencies, is not.
bool is_first_look(j_decompress_ptr cinfo) {
    constexpr int LOW_FREQUENCIES = 5;
    if (cinfo->Ah != 0) return false;
    if (cinfo->Se <= LOW_FREQUENCIES) return true;
    if (cinfo->num_components < 3) return false;
    for (int i = 0; i < cinfo->comps_in_scan; ++i)
        if (cinfo->cur_comp_info[i]->component_index == 0) return false;
    return true;
}

// The scan the early view shows. A stream shows its first as it comes in,
// row by row. A file at hand first reads on through the first looks that
// follow it: the early view then comes about as soon (the reading is quick)
// and its pass costs less (on the 18 MP photograph of the benchmarks 30.5
// against 40 ms after 12 ms more of reading), and it is sharper. A key test
// after each row of blocks read.
int early_view_scan(j_decompress_ptr cinfo) {
    if (picture_bytes_at_hand() < 0 || !jpeg_has_multiple_scans(cinfo)) return FIRST_SCAN;
    for (;;) {
        const int status = jpeg_consume_input(cinfo);
        listen_for_escape();
        if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED) return cinfo->input_scan_number;
        if (status == JPEG_REACHED_SOS && !is_first_look(cinfo)) return cinfo->input_scan_number - 1;
    }
}

// The rest of the file into the coefficient buffer, one row of blocks of one
// scan at a time, with a key test after each.
void read_rest_of_file(j_decompress_ptr cinfo) {
    while (!jpeg_input_complete(cinfo)) {
        jpeg_consume_input(cinfo);
        listen_for_escape();
    }
}

// A colour map of its own for a pass: the map the library made last would
// otherwise stay in force.
void choose_quantiser(j_decompress_ptr cinfo, boolean two_pass, J_DITHER_MODE dither) {
    if (!cinfo->quantize_colors) return;
    cinfo->two_pass_quantize = two_pass;
    cinfo->dither_mode = dither;
    cinfo->colormap = nullptr;
}

}  // namespace

uint64_t escape_tests = 0;

bool escape_pressed() {
    ++escape_tests;
    return pc::key_waiting() && pc::key_read() == pc::KEY_ESC;
}

void listen_for_escape() {
    if (escape_pressed()) std::exit(255);
}

// A decode that ended while it listened (Esc in the passes' gap) leaves the
// hook listening; the next run in the same process starts deaf.
void reset_decode_passes() {
    listening = false;
    escape_tests = 0;
}

void decode_in_one_pass(j_decompress_ptr cinfo, DisplaySink* sink) {
    jpeg_start_decompress(cinfo);
    (*sink->start_output)(cinfo, sink);
    draw_rows(cinfo, sink, not_before_the_end);
    (*sink->finish_output)(cinfo, sink);
}

bool wants_preview(j_decompress_ptr cinfo) {
    // Other output the sink refuses at its start, as it always has.
    if (!is_full_colour(cinfo->out_color_space) && cinfo->out_color_space != JCS_GRAYSCALE) return false;
    const bool two_pass_map = cinfo->quantize_colors && cinfo->two_pass_quantize && cinfo->out_color_components == 3;
    if (!jpeg_has_multiple_scans(cinfo) && !two_pass_map) return false;
    return early_view_pays(cinfo, two_pass_map);
}

void decode_with_preview(j_decompress_ptr cinfo, DisplaySink* sink) {
    const boolean final_two_pass = cinfo->two_pass_quantize;
    const J_DITHER_MODE final_dither = cinfo->dither_mode;
    cinfo->buffered_image = TRUE;
    if (cinfo->quantize_colors) cinfo->enable_1pass_quant = TRUE;  // for the early pass
    progress.progress_monitor = listen_while_working;
    cinfo->progress = &progress;
    jpeg_start_decompress(cinfo);  // deaf until the passes' gap

    // The early pass of a stream reads the first scan in step with its rows.
    // Ordered dither costs a fraction of Floyd-Steinberg's and cannot be told
    // from it in a view this soft.
    const int shown_scan = early_view_scan(cinfo);
    choose_quantiser(cinfo, FALSE, JDITHER_ORDERED);
    jpeg_start_output(cinfo, shown_scan);
    (*sink->start_output)(cinfo, sink);
    draw_early_rows(cinfo, sink);
    read_rest_of_file(cinfo);
    jpeg_finish_output(cinfo);

    // The two-pass quantiser reads the whole picture inside jpeg_start_output;
    // a one-pass final keeps the early view's map.
    if (final_two_pass) choose_quantiser(cinfo, TRUE, final_dither);
    else cinfo->dither_mode = final_dither;
    listening = true;
    jpeg_start_output(cinfo, cinfo->input_scan_number);
    listening = false;
    sink_restart_output(cinfo, sink);
    draw_rows(cinfo, sink, not_before_the_end);
    jpeg_finish_output(cinfo);
    (*sink->finish_output)(cinfo, sink);
}
