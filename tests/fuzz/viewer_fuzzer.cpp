// The viewer: a few fixed pictures, decoded and then looked at with keys the
// input chooses, so that every view, factor, turn and pan is reached in any
// order, and Esc (or any key) can arrive at any point of a drawing.
//
// Byte 0 chooses the depth (modulo the five depths) and the picture (the
// rest, modulo the pictures); byte 1 the card layout (bits 0-1) and a set of
// options (bits 2-4). Each further byte is a key: bits 0-4 pick it from the
// table below, bits 5-6 repeat it up to four times, and bit 7 takes the next
// byte as the number of key-waiting tests before it arrives (after:N), so
// that it interrupts a decode or a redraw at that row.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "harness.h"

namespace {

const char* const KEYS[32] = {
    "up",   "down", "left", "right", "2",      "3",        "4", "5",   "6",     "7",     "8",
    "1",    "9",    "0",    "r",     "R",      "q",        "Q", "esc", "enter", "lf",    "space",
    "home", "x",    "tab",  "pgdn",  "code:0", "code:255", "a", "del", "f1",    "ext:0",
};

const std::vector<std::string> OPTION_SETS[8] = {
    {}, {"-l"}, {"-z"}, {"-g"}, {"-s"}, {"-r2"}, {"-f"}, {"-l", "-z", "-n"},
};

struct PictureKind {
    uint32_t width, height;
    int components;
    bool progressive;
};

// Smaller than the 96 x 64 screen both ways, wider, taller, larger both
// ways, grey, and the screen's own size in progressive coding.
constexpr PictureKind PICTURES[] = {
    {24, 16, 3, false},  {160, 20, 3, false}, {20, 120, 3, false},
    {120, 80, 3, false}, {100, 70, 1, false}, {96, 64, 3, true},
};
constexpr int PICTURE_COUNT = sizeof PICTURES / sizeof PICTURES[0];

std::vector<uint8_t> encode(const PictureKind& kind)
{
    std::vector<uint8_t> samples(size_t{kind.width} * kind.height * kind.components);
    for (uint32_t y = 0; y < kind.height; ++y)
        for (uint32_t x = 0; x < kind.width; ++x)
            for (int c = 0; c < kind.components; ++c)
                samples[(size_t{y} * kind.width + x) * kind.components + c] =
                    static_cast<uint8_t>((x * (3 + c) + y * (5 - c) + ((x / 16 + y / 16) % 2) * 90) & 0xFF);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = kind.width;
    cinfo.image_height = kind.height;
    cinfo.input_components = kind.components;
    cinfo.in_color_space = kind.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    if (kind.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &samples[size_t{cinfo.next_scanline} * kind.width * kind.components];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> jpeg(out, out + out_size);
    std::free(out);
    return jpeg;
}

std::string key_script(const uint8_t* data, size_t size)
{
    std::string script;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if ((byte & 0x80) && i + 1 < size) script += "after:" + std::to_string(data[++i]) + " ";
        script += KEYS[byte & 31];
        const int repeat = ((byte >> 5) & 3) + 1;
        if (repeat > 1) script += "*" + std::to_string(repeat);
        script += " ";
    }
    return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> files[PICTURE_COUNT];
    if (size < 2) return 0;
    const int picture = (data[0] / harness::DEPTH_COUNT) % PICTURE_COUNT;
    if (files[picture].empty()) files[picture] = encode(PICTURES[picture]);
    harness::write_picture(files[picture].data(), files[picture].size());
    const pc::CardMode mode = harness::layout_mode(data[0] % harness::DEPTH_COUNT, data[1] % harness::LAYOUT_COUNT);

    pc::Config config;
    config.card = harness::card_of(mode);
    config.key_script = key_script(data + 2, size - 2);
    config.memory_limit = 2u << 20;
    config.keep_bios_log = false;
    std::vector<std::string> args = OPTION_SETS[(data[1] >> 2) & 7];
    // The two-pass quantiser alone would take five times as long as the rest
    // of a run in 8 bits; the picture harness covers it.
    if (mode.bpp == 8) args.push_back("-o");
    args.push_back(harness::mode_option(mode.number));
    args.push_back(harness::picture_path());
    harness::run_program_once(config, args);
    return 0;
}
