// A decode driven as the program drives it, for the tests of the display
// sink and of the decode's passes: the header read, the decoder configured
// from the options, the sink made, then the single pass or the early pass
// and the final one. The library's object is kept until the run goes, so
// that its colour map can still be looked at.
#pragma once

#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "app/decode_passes.h"
#include "app/decoder.h"
#include "view/display_sink.h"

namespace support {

struct DecodeRun {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    bool preview_wanted = false;  // what wants_preview said before the decode

    // `with_preview`: through the early pass and the final one, as for a
    // multi-scan file; else the single pass.
    void run(const std::vector<uint8_t>& jpeg, bool with_preview)
    {
        setup_error_manager(err);
        cinfo.err = &err;
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        configure_decoder(&cinfo);
        DisplaySink* sink = create_display_sink(&cinfo);
        sink->output_file = stdout;
        preview_wanted = wants_preview(&cinfo);
        if (with_preview) decode_with_preview(&cinfo, sink);
        else decode_in_one_pass(&cinfo, sink);
    }
    ~DecodeRun() { jpeg_destroy_decompress(&cinfo); }
};

}  // namespace support
