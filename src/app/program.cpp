// The start-up order from the command line through the decode and the viewer
// to the exit. Every way out is std::exit, so the exit handlers always run.
#include "app/program.h"

#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/decode_passes.h"
#include "app/decoder.h"
#include "app/desktop_words.h"
#include "app/exif_orientation.h"
#include "app/file_source.h"
#include "app/graphics.h"
#include "vesa/display_check.h"
#include "vesa/messages.h"
#include "vesa/options.h"
#include "view/key_loop.h"
#include "view/view_records.h"

void run_program(int argc, char** argv, ProgramRun& run) {
    prepare_desktop_words();
    scan_command_line(argc, argv);
    if (argc < 2 || options.file_name == nullptr) show_usage();
    check_display(static_cast<uint32_t>(options.video_mode));
    // Exit handlers run last registered first, so leave_graphics below brings the text screen back
    // before this one prints.
    std::atexit(print_held_messages);

    jpeg_decompress_struct& cinfo = run.cinfo;
    setup_error_manager(run.err);
    // The library reports failures through err, creation's own included, so it must be set before
    // jpeg_create_decompress.
    cinfo.err = &run.err;
    jpeg_create_decompress(&cinfo);

    open_picture_file(options.file_name);
    probe_file_header();

    enter_graphics();
    std::atexit(leave_graphics);

    attach_file_source(&cinfo);
    // Creating the decompressor installs the default marker processors, so this one must come
    // after that and before jpeg_read_header meets the APP1 segments.
    if (options.upright) look_for_orientation(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    if (options.upright) options.orientation = picture_orientation();
    configure_decoder(&cinfo);
    run_decode(&cinfo);

    view_key_loop();
    // Warnings alone change the exit code: three give 2, none gives 0.
    std::exit(run.err.num_warnings > 0 ? 2 : 0);
}

void reset_program() {
    reset_view_records();
    reset_decode_passes();
    // The handle goes back to -1 without a close, so whoever closes the file needs its handle
    // before this.
    picture_file = PictureFile{};
    decoder_end = DecoderEnd{};
    pre_switch_bios_mode = 0;
}
