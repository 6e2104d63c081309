// Synthetic pictures, the JPEG encoder front end and the reference decoder.
// Library errors come back through setjmp/longjmp: no exception ever crosses
// libjpeg's C callbacks.

#include "support/pictures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include <gtest/gtest.h>

namespace support {

namespace {

// A small fixed-seed generator, so that every run makes the same pictures.
struct Noise {
    uint32_t state;
    int next(int range)
    {
        // The unsigned state wraps by design. The result uses the upper bits, as the low bits of
        // such a generator repeat after short cycles. `range` must be above 0; next(17) gives 0 to
        // 16.
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 16) % static_cast<uint32_t>(range));
    }
};

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One photo-like channel value: a diagonal gradient, a disc and a bar with
// hard edges, plus noise.
int photo_value(uint32_t x, uint32_t y, uint32_t w, uint32_t h, int channel, Noise& noise)
{
    // Dividing by the width less one lets the last column reach 255: column 50 of 101 gives 127. A
    // one-pixel side divides by 1 instead of 0.
    const int gx = static_cast<int>(x * 255 / (w > 1 ? w - 1 : 1));
    const int gy = static_cast<int>(y * 255 / (h > 1 ? h - 1 : 1));
    // The third channel averages the horizontal gradient with the inverted vertical one: gx 100
    // and gy 55 give 150.
    int v = channel == 0 ? gx : channel == 1 ? gy : (gx + 255 - gy) / 2;
    const long dx = static_cast<long>(x) - static_cast<long>(w / 3);
    const long dy = static_cast<long>(y) - static_cast<long>(h / 2);
    const long r = static_cast<long>((w < h ? w : h) / 4);
    if (dx * dx + dy * dy < r * r) v = 255 - v;
    // At width 100 the bar covers columns 67 to 76. It is drawn after the disc and so replaces it
    // where they meet.
    if (x > w * 2 / 3 && x < w * 2 / 3 + w / 10 + 1) v = channel == 1 ? 230 : 20;
    // The noise shifts the value by -8 to +8, which can leave the byte range; photo_like clamps
    // it.
    return v + noise.next(17) - 8;
}

// A photo-like picture with one sample a pixel for each of `channels`, the
// photo channel that sample is drawn as, from one noise stream in sample
// order.
Picture photo_like(uint32_t width, uint32_t height, uint32_t seed, std::initializer_list<int> channels)
{
    const int components = static_cast<int>(channels.size());
    Picture p{width, height, components, std::vector<uint8_t>(size_t{width} * height * channels.size())};
    Noise noise{seed};
    size_t i = 0;
    // Each sample draws once from the shared noise stream, so another loop order would change the
    // picture for the same seed.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (const int channel : channels)
                p.samples[i++] = clamp_byte(photo_value(x, y, width, height, channel, noise));
    return p;
}

struct ErrorTrap {
    jpeg_error_mgr mgr;  // first, so that the library's pointer is ours too
    std::jmp_buf jump;
    std::vector<std::string>* messages;
};

void trap_output(j_common_ptr cinfo)
{
    auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    trap->mgr.format_message(cinfo, text);
    // Collecting the text here takes the place of the library's own printing to standard error.
    trap->messages->push_back(text);
}

void trap_exit(j_common_ptr cinfo)
{
    auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    // The text is stored before the jump, so that the last message is the fatal one when the
    // setjmp branch looks for it. libjpeg does not allow this handler to return.
    trap->mgr.output_message(cinfo);
    std::longjmp(trap->jump, 1);
}

}  // namespace

Picture make_photo(uint32_t width, uint32_t height, uint32_t seed)
{
    return photo_like(width, height, seed, {0, 1, 2});
}

Picture make_grey(uint32_t width, uint32_t height, uint32_t seed) { return photo_like(width, height, seed, {2}); }

Picture make_cmyk(uint32_t width, uint32_t height, uint32_t seed)
{
    // The fourth sample is drawn as channel 0 again, but with noise of its own.
    return photo_like(width, height, seed, {0, 1, 2, 0});
}

std::vector<uint8_t> encode_jpeg(const Picture& picture, const EncodeOptions& options)
{
    jpeg_compress_struct cinfo;
    ErrorTrap trap;
    std::vector<std::string> messages;
    trap.messages = &messages;
    // jpeg_std_error fills in all handlers, so the two replacements must follow it.
    cinfo.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = trap_exit;
    trap.mgr.output_message = trap_output;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The jump target has to be set before the first library call that may fail. A failed encoding
    // frees what it holds, fails the test and returns no bytes.
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        ADD_FAILURE() << "encoding failed: " << (messages.empty() ? "" : messages.back());
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = picture.width;
    cinfo.image_height = picture.height;
    cinfo.input_components = picture.components;
    cinfo.in_color_space = picture.components == 1 ? JCS_GRAYSCALE : picture.components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on the input colour space set above and overwrite the coding settings,
    // so each choice of the options comes after this call, with the tweak last.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    if (options.progressive) jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = options.restart_rows;
    cinfo.write_JFIF_header = options.jfif ? TRUE : FALSE;
    if (options.tweak) options.tweak(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = size_t{picture.width} * static_cast<size_t>(picture.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library's row type is not const, but compression only reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(picture.samples.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer and its size are final only after jpeg_finish_compress. Destroying the compressor
    // leaves the buffer to the caller, who copies and frees it.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

std::vector<uint8_t> with_header(const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> file(128);
    // The filler runs from 0x40 to 0x7C and repeats, so it holds no 0xFF that could look like a
    // marker.
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(0x40 + i % 61);
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    return file;
}

namespace {

// Everything the decode touches after setjmp lives here, off the stack frame
// that longjmp returns to.
struct DecodeRun {
    jpeg_decompress_struct cinfo;
    ErrorTrap trap;
    FILE* file = nullptr;
    // Tells the cleanup whether `cinfo` has been set up and may be destroyed.
    bool created = false;
};

void run_reference(DecodeRun& run, const DecodeParams& params, Decoded& out)
{
    jpeg_create_decompress(&run.cinfo);
    run.created = true;
    jpeg_stdio_src(&run.cinfo, run.file);
    jpeg_read_header(&run.cinfo, TRUE);
    jpeg_decompress_struct& c = run.cinfo;
    // Reading the header sets the decoder's defaults, so the parameters are applied after it and
    // before jpeg_start_decompress, which fixes them.
    if (params.quantize) {
        c.quantize_colors = TRUE;
        c.desired_number_of_colors = params.colours;
    }
    c.dct_method = params.dct;
    c.dither_mode = params.dither;
    if (params.grey) c.out_color_space = JCS_GRAYSCALE;
    c.two_pass_quantize = params.two_pass ? TRUE : FALSE;
    c.do_fancy_upsampling = params.fancy_upsampling ? TRUE : FALSE;
    c.scale_num = 1;
    c.scale_denom = static_cast<unsigned>(params.scale_denom);
    const bool buffered = params.first_scan_only || params.scans_read_ahead > 0;
    // Output of a chosen scan needs buffered-image mode, which must be on before decompression
    // starts.
    if (buffered) c.buffered_image = TRUE;
    jpeg_start_decompress(&c);
    if (params.first_scan_only) {
        int status;
        do {
            // Each call takes in a little more of the file. The end of the image also ends the
            // loop, as does a source that has no more data to give.
            status = jpeg_consume_input(&c);
        } while (status != JPEG_SCAN_COMPLETED && status != JPEG_REACHED_EOI && status != JPEG_SUSPENDED);
        jpeg_start_output(&c, 1);
    } else if (params.scans_read_ahead > 0) {
        int status;
        do {
            // The scan number rises when a scan's header is read: with 2 scans to read ahead, the
            // loop stops at the header of scan 3, and scan 2 is then output.
            status = jpeg_consume_input(&c);
        } while (!(status == JPEG_REACHED_SOS && c.input_scan_number > params.scans_read_ahead) &&
                 status != JPEG_REACHED_EOI && status != JPEG_SUSPENDED);
        jpeg_start_output(&c, params.scans_read_ahead);
    }
    out.width = c.output_width;
    out.height = c.output_height;
    out.components = c.out_color_components;
    out.colour_mapped = c.quantize_colors != 0;
    // The stride uses output_components, which is 1 for colour-mapped output, whereas `components`
    // counts the map's channels: a mapped RGB row of 10 pixels takes 10 bytes.
    const size_t stride = size_t{c.output_width} * static_cast<size_t>(c.output_components);
    // Filled with zeros at full size first, so rows not reached before a fatal error stay 0.
    out.samples.assign(stride * c.output_height, 0);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = out.samples.data() + c.output_scanline * stride;
        jpeg_read_scanlines(&c, &row, 1);
    }
    // The map belongs to the library and has to be copied before the decompressor is finished.
    if (c.quantize_colors) {
        out.colours = c.actual_number_of_colors;
        for (int ch = 0; ch < c.out_color_components && ch < 3; ++ch)
            out.colormap[ch].assign(c.colormap[ch], c.colormap[ch] + c.actual_number_of_colors);
    }
    if (buffered) jpeg_finish_output(&c);
    jpeg_finish_decompress(&c);
}

}  // namespace

Decoded reference_decode(const std::vector<uint8_t>& jpeg, const DecodeParams& params)
{
    Decoded out;
    // The library reads JPEGMEM when the decompressor is created, so it is set before
    // run_reference. It holds for the whole process until it is removed below.
    if (params.jpegmem) setenv("JPEGMEM", params.jpegmem, 1);
    // On the heap: the pointer does not change between setjmp and longjmp.
    const auto holder = std::make_unique<DecodeRun>();
    DecodeRun& run = *holder;
    run.trap.messages = &out.messages;
    run.cinfo.err = jpeg_std_error(&run.trap.mgr);
    run.trap.mgr.error_exit = trap_exit;
    run.trap.mgr.output_message = trap_output;
    // fmemopen refuses an empty buffer; a temporary file serves every size.
    run.file = std::tmpfile();
    if (!jpeg.empty()) std::fwrite(jpeg.data(), 1, jpeg.size(), run.file);
    std::rewind(run.file);
    if (setjmp(run.trap.jump)) {
        // The decode ended in trap_exit; whatever `out` had received by then is kept.
        out.fatal = out.messages.empty() ? std::string() : out.messages.back();
    } else {
        run_reference(run, params, out);
    }
    // Both outcomes meet here, so a failed decode also reports its warnings and releases its
    // decompressor and file.
    out.warnings = run.trap.mgr.num_warnings;
    if (run.created) jpeg_destroy_decompress(&run.cinfo);
    std::fclose(run.file);
    if (params.jpegmem) unsetenv("JPEGMEM");
    return out;
}

std::string library_message(int code, int parameter)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr mgr;
    // Formatting needs only the error manager, so no decompressor is created. The parameter goes
    // into the first integer slot, for messages that take a number.
    cinfo.err = jpeg_std_error(&mgr);
    mgr.msg_code = code;
    mgr.msg_parm.i[0] = parameter;
    char text[JMSG_LENGTH_MAX];
    mgr.format_message(reinterpret_cast<j_common_ptr>(&cinfo), text);
    return text;
}

}  // namespace support
