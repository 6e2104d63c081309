// The display sink: the program's output object for the library's decoded
// rows, which keeps the whole picture in the image store and draws each row
// as it arrives.
//
// The row method is chosen once from the output colour space when output
// starts, so storing a row never asks what kind of picture it is. Full
// colour is asked of the library in the store's own order, blue, green,
// red, and decoded straight into the store's next row.
#include "view/display_sink.h"

#include <cstdlib>
#include <cstring>

#include <jerror.h>

#include "picture/image_store.h"
#include "picture/pixel_form.h"
#include "picture/pixel_rows.h"
#include "picture/upright.h"
#include "picture/viewport.h"
#include "platform/pc.h"
#include "scale/reduction.h"
#include "vesa/display_mode.h"
#include "vesa/frame_buffer.h"
#include "vesa/messages.h"
#include "vesa/options.h"
#include "vesa/palette.h"

namespace {

constexpr JDIMENSION ROW_SKEW = 1;  // samples
constexpr int MAX_PALETTE_COLOURS = 256;
constexpr int MESSAGE_TOO_MANY_COLOURS = 1008;
constexpr int MESSAGE_UNSUPPORTED_OUTPUT = 1003;

constexpr int TARGA_MAPPED = 1;  // colour-mapped colour
constexpr int TARGA_RGB = 2;     // full colour
constexpr int TARGA_GREY = 3;

// The library's fatal error for `code`, with one number as its parameter.
void fail_decoder(j_decompress_ptr cinfo, int code, int parameter) {
    cinfo->err->msg_code = code;
    cinfo->err->msg_parm.i[0] = parameter;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

void put_le16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The colour map goes to the palette as red, green, blue per entry.
void export_colour_map(j_decompress_ptr cinfo, int colours) {
    for (int i = 0; i < colours; ++i) {
        add_palette_component(cinfo->colormap[0][i]);
        add_palette_component(cinfo->colormap[1][i]);
        add_palette_component(cinfo->colormap[2][i]);
    }
}

// The store opened at the header's size, and the intake that fills it.
void accept_picture(j_decompress_ptr cinfo, const uint8_t* header) {
    accept_image_header(header, TARGA_HEADER_LENGTH);
    open_upright_intake(cinfo);
}

}  // namespace

// The sink and its one-row buffers come from the library's image pool.
DisplaySink* create_display_sink(j_decompress_ptr cinfo) {
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(cinfo);
    DisplaySink* sink = static_cast<DisplaySink*>((*cinfo->mem->alloc_small)(common, JPOOL_IMAGE, sizeof(DisplaySink)));
    sink->start_output = sink_start_output;
    sink->put_pixel_rows = nullptr;
    sink->finish_output = sink_finish_output;
    sink->output_file = nullptr;
#ifdef JCS_EXTENSIONS
    // Unquantised full colour in the store's order; a colour map stays red, green, blue.
    if (cinfo->out_color_space == JCS_RGB && !cinfo->quantize_colors) cinfo->out_color_space = JCS_EXT_BGR;
#endif
    jpeg_calc_output_dimensions(cinfo);
    sink->row_length = cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components);
    sink->row_buffer = static_cast<JSAMPROW>((*cinfo->mem->alloc_small)(common, JPOOL_IMAGE, sink->row_length));
    // The row starts one sample past a vector boundary: on an aligned row the
    // library's colour conversion may use stores that bypass the cache, and
    // the row method reads the row back at once.
    sink->buffer = (*cinfo->mem->alloc_sarray)(common, JPOOL_IMAGE, sink->row_length + ROW_SKEW, 1);
    sink->buffer[0] += ROW_SKEW;
    sink->buffer_height = 1;
    return sink;
}

// Describes the picture, opens the store and chooses the row method; the
// palette is loaded last, in every mode.
void sink_start_output(j_decompress_ptr cinfo, DisplaySink* sink) {
    TargaHeader header;
    if (cinfo->out_color_space == JCS_GRAYSCALE) {
        build_targa_header(header, TARGA_GREY, 0, cinfo->output_width, cinfo->output_height);
        accept_picture(cinfo, header);
        sink->put_pixel_rows = cinfo->quantize_colors ? put_demapped_gray_row : put_gray_row;
    } else if (cinfo->out_color_space == JCS_RGB && cinfo->quantize_colors) {
        const int colours = cinfo->actual_number_of_colors;
        if (colours > MAX_PALETTE_COLOURS) fail_decoder(cinfo, MESSAGE_TOO_MANY_COLOURS, colours);
        build_targa_header(header, TARGA_MAPPED, colours, cinfo->output_width, cinfo->output_height);
        accept_picture(cinfo, header);
        export_colour_map(cinfo, colours);
        sink->put_pixel_rows = put_gray_row;  // the store takes the map indexes
    } else if (cinfo->out_color_space == JCS_RGB) {
        build_targa_header(header, TARGA_RGB, 0, cinfo->output_width, cinfo->output_height);
        accept_picture(cinfo, header);
        sink->put_pixel_rows = put_rgb_row;
#ifdef JCS_EXTENSIONS
    } else if (cinfo->out_color_space == JCS_EXT_BGR) {
        build_targa_header(header, TARGA_RGB, 0, cinfo->output_width, cinfo->output_height);
        accept_picture(cinfo, header);
        sink->put_pixel_rows = put_bgr_row;
        sink->buffer[0] = image_store.write_pos;  // the library's first row is the store's
#endif
    } else {
        fail_decoder(cinfo, MESSAGE_UNSUPPORTED_OUTPUT, 0);
    }
    load_palette();
}

// The sink's header and row method stay. A pass with a colour map of its
// own replaces the palette and loads it on a blank screen; the same map
// again changes nothing.
void sink_restart_output(j_decompress_ptr cinfo, DisplaySink* sink) {
    (*row_intake.restart)();
    rows_kept = 0;
#ifdef JCS_EXTENSIONS
    if (cinfo->out_color_space == JCS_EXT_BGR) sink->buffer[0] = image_store.write_pos;
#endif
    if (cinfo->out_color_space != JCS_RGB || !cinfo->quantize_colors) return;
    const int colours = cinfo->actual_number_of_colors;
    if (colours > MAX_PALETTE_COLOURS) fail_decoder(cinfo, MESSAGE_TOO_MANY_COLOURS, colours);
    const Palette shown = palette;
    clear_palette();
    export_colour_map(cinfo, colours);
    // The rows on the screen are the early view's colour numbers: through the
    // new map they would show false colours until redrawn, and a stop before
    // then (Esc, a signal, an error) would leave them so. The screen is
    // cleared while the early view's colours are still in force.
    if (std::memcmp(shown.entries, palette.entries, sizeof palette.entries) != 0) blank_screen();
}

void sink_pass_over_rows(j_decompress_ptr cinfo, DisplaySink* sink, JDIMENSION rows) {
    (*row_intake.pass_over)(rows, sink->row_length);
#ifdef JCS_EXTENSIONS
    if (cinfo->out_color_space == JCS_EXT_BGR) sink->buffer[0] = image_store.write_pos;
#else
    (void)cinfo;
#endif
}

// A write error on the output stream is the library's fatal error.
void sink_finish_output(j_decompress_ptr cinfo, DisplaySink* sink) {
    std::fflush(sink->output_file);
    if (std::ferror(sink->output_file)) fail_decoder(cinfo, JERR_FILE_WRITE, 0);
}

// Full colour: the library's red, green, blue stored as blue, green, red,
// reordered straight into the store's next row.
void put_rgb_row(j_decompress_ptr cinfo, DisplaySink* sink, JDIMENSION) {
    swap_pixels_24(sink->buffer[0], image_store.write_pos, cinfo->output_width);
    (*row_intake.take_row)(image_store.write_pos, sink->row_length);
}

// Full colour that the library wrote as blue, green, red into the store's
// next row itself: the row is drawn and counted, and the library's next row
// goes behind it. After the last row the pointer rests at the store's end,
// where no further row is asked for.
void put_bgr_row(j_decompress_ptr, DisplaySink* sink, JDIMENSION) {
    (*row_intake.take_row)(image_store.write_pos, sink->row_length);
    sink->buffer[0] = image_store.write_pos;
}

// Grey levels, or colour-map indexes, as they come.
void put_gray_row(j_decompress_ptr cinfo, DisplaySink* sink, JDIMENSION) {
    std::memcpy(sink->row_buffer, sink->buffer[0], cinfo->output_width);
    (*row_intake.take_row)(sink->row_buffer, sink->row_length);
}

// Quantised grey: each index replaced by the grey level it stands for.
void put_demapped_gray_row(j_decompress_ptr cinfo, DisplaySink* sink, JDIMENSION) {
    const JSAMPLE* source = sink->buffer[0];
    const JSAMPLE* levels = cinfo->colormap[0];
    for (JDIMENSION i = 0; i < cinfo->output_width; ++i) sink->row_buffer[i] = levels[source[i]];
    (*row_intake.take_row)(sink->row_buffer, sink->row_length);
}

// The 18-byte description, laid out like a Targa file header.
void build_targa_header(TargaHeader header, int image_type, int map_length, uint32_t width, uint32_t height) {
    std::memset(header, 0, TARGA_HEADER_LENGTH);
    if (map_length > 0) {
        header[1] = 1;  // a colour map follows
        put_le16(header + 5, static_cast<uint32_t>(map_length));
        header[7] = 24;  // bits per map entry
    }
    header[2] = static_cast<uint8_t>(image_type);
    put_le16(header + 12, width);
    put_le16(header + 14, height);
    header[16] = image_type == TARGA_RGB ? 24 : 8;
    header[17] = 0x20;  // top-down
}

// The display set-up needs only the picture's size; a store that cannot be
// had ends the program (its message is already held back).
int accept_image_header(const uint8_t* header, int length) {
    const uint32_t width = header[12] + 256u * header[13];
    const uint32_t height = header[14] + 256u * header[15];
    if (open_picture(width, height) == -1) std::exit(1);
    return length;
}

// Under an orientation, the row intake that puts the stored rows upright;
// a transposing one holds a band of rows, from the library's image pool
// like the sink's own rows, as it is needed only while decoding.
void open_upright_intake(j_decompress_ptr cinfo) {
    const int orientation = options.orientation;
    if (orientation == ORIENTATION_STORED) return;
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(cinfo);
    const uint32_t width = cinfo->output_width;
    const uint32_t rows = upright_band_rows(orientation, cinfo->output_height);
    uint8_t* band = nullptr;
    if (rows > 0) {
        const size_t bytes = size_t{rows} * width * store_pixel_size();
        band = static_cast<uint8_t*>((*cinfo->mem->alloc_large)(common, JPOOL_IMAGE, bytes));
    }
    const size_t columns = upright_width(orientation, width, cinfo->output_height);
    auto* kept = static_cast<uint32_t*>((*cinfo->mem->alloc_large)(common, JPOOL_IMAGE, columns * sizeof(uint32_t)));
    auto* gathered =
        static_cast<uint8_t*>((*cinfo->mem->alloc_large)(common, JPOOL_IMAGE, columns * store_pixel_size()));
    open_upright_rows(orientation, width, cinfo->output_height, band, kept, gathered);
}

// The store opened, the picture placed at full size or reduced while
// decoding, and the row converter chosen.
int open_picture(uint32_t width, uint32_t height) {
    // Everything from here on sees the picture as it stands upright.
    const int orientation = options.orientation;
    const uint32_t upright_w = upright_width(orientation, width, height);
    const uint32_t upright_h = upright_height(orientation, width, height);
    if (open_image_store(upright_w, upright_h) == -1) return -1;
    if (options.reduce) {
        if (open_reduction(upright_w, upright_h) == -1) return -1;
    } else {
        place_at_full_size(upright_w, upright_h);
    }
    choose_row_converter();
    std::atexit(free_image_buffers);
    return 0;
}
