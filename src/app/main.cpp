// The program's entry: the start-up order from the command line to the
// decode. Every way out is std::exit, so the exit handlers always run.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "app/command_line.h"
#include "app/decoder.h"
#include "app/graphics.h"
#include "platform/pc.h"
#include "vesa/display_check.h"
#include "vesa/messages.h"
#include "vesa/options.h"

namespace {

// A name that opens but gives a read error at its first byte (a directory,
// on hosts where directories open) cannot be opened as a picture either.
bool readable(FILE* file) {
    if (std::fgetc(file) == EOF && std::ferror(file)) return false;
    std::rewind(file);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    pc::boot_from_environment();

    scan_command_line(argc, argv);
    if (argc < 2 || options.file_name == nullptr) show_usage();
    check_display(static_cast<uint32_t>(options.video_mode));
    std::atexit(print_held_messages);

    // Both live in this frame for the whole run: exit never unwinds it.
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    setup_error_manager(err);
    cinfo.err = &err;
    jpeg_create_decompress(&cinfo);

    FILE* file = std::fopen(options.file_name, "rb");
    if (file == nullptr || !readable(file)) {
        std::fprintf(stderr, "can't open %s\n", options.file_name);
        std::exit(1);
    }
    probe_file_header(file);

    enter_graphics();
    std::atexit(leave_graphics);

    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    configure_decoder(&cinfo);
    run_decode(&cinfo);
}
