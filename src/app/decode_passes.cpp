// The decode in output passes, for pictures that would otherwise show nothing
// until most of the work is done: a progressive file's first scan, or the
// two-pass quantiser's look at the whole picture. One early pass of the first
// scan (in 8-bit modes quantised in one pass) draws the window; the library
// then reads the rest of the file and the final pass, with the settings of
// the options, draws over it and fills the store as a single pass would
// have. The keyboard is heard throughout: before each drawn row as always,
// and while the library reads input or runs the quantiser's first pass
// between the two.
#include "app/decode_passes.h"

#include <cstdlib>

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

void listen_for_escape() {
    ++escape_tests;
    if (pc::key_waiting() && pc::key_read() == pc::KEY_ESC) std::exit(255);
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
    if (jpeg_has_multiple_scans(cinfo)) return true;
    return cinfo->quantize_colors && cinfo->two_pass_quantize && cinfo->out_color_components == 3;
}

void decode_with_preview(j_decompress_ptr cinfo, DisplaySink* sink) {
    const boolean final_two_pass = cinfo->two_pass_quantize;
    const J_DITHER_MODE final_dither = cinfo->dither_mode;
    cinfo->buffered_image = TRUE;
    if (cinfo->quantize_colors) cinfo->enable_1pass_quant = TRUE;  // for the early pass
    progress.progress_monitor = listen_while_working;
    cinfo->progress = &progress;
    jpeg_start_decompress(cinfo);  // deaf until the passes' gap

    // The early pass reads the first scan in step with its rows. Ordered
    // dither costs a fraction of Floyd-Steinberg's and cannot be told from
    // it in a view this soft.
    choose_quantiser(cinfo, FALSE, JDITHER_ORDERED);
    jpeg_start_output(cinfo, FIRST_SCAN);
    (*sink->start_output)(cinfo, sink);
    draw_rows(cinfo, sink, sink_window_drawn);  // the window, or the picture if less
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
