// Test pictures made at run time: photo-like synthetic content, JPEG files
// written with libjpeg in the variants the viewer must read, and a reference
// decode straight through libjpeg with the same parameters the viewer sets.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace support {

// Interleaved samples, rows top to bottom: 1 (grey), 3 (RGB) or 4 (CMYK) a pixel.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 3;
    std::vector<uint8_t> samples;
};

// Smooth gradients, a few hard edges and a little noise from a fixed seed, so
// that the codec's choices (DCT, upsampling, dithering) show in the result.
Picture make_photo(uint32_t width, uint32_t height, uint32_t seed = 1);
Picture make_grey(uint32_t width, uint32_t height, uint32_t seed = 1);
Picture make_cmyk(uint32_t width, uint32_t height, uint32_t seed = 1);

struct EncodeOptions {
    int quality = 85;
    bool progressive = false;
    bool grey = false;     // write a one-component file, whatever the picture
    int restart_rows = 0;  // restart marker every N MCU rows (0: none)
    bool jfif = true;      // write the JFIF APP0 marker
    // A last setting of the library's own, for codings and colour spaces the
    // fields above do not name (arithmetic coding, YCCK).
    std::function<void(jpeg_compress_struct&)> tweak;
};
std::vector<uint8_t> encode_jpeg(const Picture& picture, const EncodeOptions& options = {});

// The same stream behind a 128-byte header; the stream's "JFIF" tag then sits
// at bytes 134..137 of the file.
std::vector<uint8_t> with_header(const std::vector<uint8_t>& jpeg);

// Decoder parameters, as the viewer maps its options onto them.
struct DecodeParams {
    bool quantize = false;  // colour-map output (8-bit modes)
    int colours = 256;
    bool two_pass = true;
    J_DITHER_MODE dither = JDITHER_FS;
    J_DCT_METHOD dct = JDCT_ISLOW;
    bool fancy_upsampling = true;
    int scale_denom = 1;
    bool grey = false;              // force grey output
    const char* jpegmem = nullptr;  // JPEGMEM for this decode, when set
    // The output of the first scan alone: buffered-image mode, the scan read
    // to its end, then one output pass for scan 1.
    bool first_scan_only = false;
    // Else, when above 0: the output of the first `scans_read_ahead` scans
    // once the library has read on to the next scan's header (or to the
    // end), which sets what the next scan will bring; one pass for that scan.
    int scans_read_ahead = 0;
};

struct Decoded {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;                 // output components: 1 grey (or indexes of a grey map), 3 RGB
    bool colour_mapped = false;         // `samples` hold colour-map indexes
    std::vector<uint8_t> samples;       // width x height x (colour_mapped ? 1 : components)
    int colours = 0;                    // entries of the colour map
    std::vector<uint8_t> colormap[3];   // colormap[c][i], c < components
    std::vector<std::string> messages;  // every message the library output, in order
    long warnings = 0;
    std::string fatal;  // the fatal error's text, or empty
};

// Decodes through the library's stdio source, as the viewer does.
Decoded reference_decode(const std::vector<uint8_t>& jpeg, const DecodeParams& params = {});

// The message text of a message code and parameter, as the library formats it.
std::string library_message(int code, int parameter);

}  // namespace support
