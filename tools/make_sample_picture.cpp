// Writes the test card that ships as share/sample.jpg: a 1024 x 768 picture,
// larger than the 640 x 480 default mode so that panning, fitting and
// magnifying all have something to show. Colour bars and ramps show the
// pixel packing of each depth, the 1-pixel stripes and converging lines show
// what averaging and subsampling do to fine detail, and the frame and corner
// marks show where the picture is cropped.
//
//   make_sample_picture OUTPUT.jpg
//
// The picture is built in memory as RGB rows and written with libjpeg at
// quality 90. Everything is drawn from fixed integer geometry, so the same
// library writes the same file every time.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t
#include <cstdlib>
#include <numbers>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int CARD_WIDTH = 1024;
constexpr int CARD_HEIGHT = 768;
constexpr int JPEG_QUALITY = 90;

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb MID_GREY{128, 128, 128};
constexpr Rgb DARK_GREY{32, 32, 32};

// The card in memory, top row first, three bytes per pixel.
struct Card {
    std::vector<std::uint8_t> rgb;
};

Card card;

void put_pixel(int x, int y, Rgb c)
{
    if (x < 0 || y < 0 || x >= CARD_WIDTH || y >= CARD_HEIGHT) return;
    std::uint8_t* p = &card.rgb[(static_cast<std::size_t>(y) * CARD_WIDTH + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

void fill_rect(int x0, int y0, int w, int h, Rgb c)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) put_pixel(x, y, c);
}

// --- tiny built-in font: 5 x 7 cells, one byte a row, bit 4 leftmost ---

struct Glyph {
    char ch;
    std::uint8_t rows[7];
};

// clang-format off
constexpr Glyph FONT[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};
// clang-format on

constexpr int GLYPH_W = 5;
constexpr int GLYPH_H = 7;
constexpr int GLYPH_ADVANCE = 6;  // one blank column between letters

const Glyph* find_glyph(char ch)
{
    for (const Glyph& g : FONT)
        if (g.ch == ch) return &g;
    return &FONT[0];  // unknown characters print as a space
}

int text_width(const char* text, int scale)
{
    int n = 0;
    while (text[n] != '\0') ++n;
    return n == 0 ? 0 : (n * GLYPH_ADVANCE - 1) * scale;
}

// Each font bit becomes a scale x scale square.
void draw_text(int x, int y, const char* text, int scale, Rgb c)
{
    for (; *text != '\0'; ++text, x += GLYPH_ADVANCE * scale) {
        const Glyph* g = find_glyph(*text);
        for (int row = 0; row < GLYPH_H; ++row)
            for (int col = 0; col < GLYPH_W; ++col)
                if (g->rows[row] & (0x10 >> col)) fill_rect(x + col * scale, y + row * scale, scale, scale, c);
    }
}

void draw_text_centred(int centre_x, int y, const char* text, int scale, Rgb c)
{
    draw_text(centre_x - text_width(text, scale) / 2, y, text, scale, c);
}

// --- the parts of the card, top to bottom ---

constexpr int TITLE_TOP = 0, TITLE_H = 64;
constexpr int BARS_TOP = 64, BARS_H = 192;
constexpr int RAMPS_TOP = 256, RAMP_H = 24;    // red, green, blue ramps
constexpr int GREY_TOP = 328, GREY_H = 32;     // smooth grey, then 16 steps
constexpr int LINES_TOP = 392, LINES_H = 256;  // stripes left, fan right
constexpr int FOOT_TOP = 648, FOOT_H = 120;

void draw_title()
{
    fill_rect(0, TITLE_TOP, CARD_WIDTH, TITLE_H, BLACK);
    draw_text_centred(CARD_WIDTH / 2, TITLE_TOP + 11, "MORVANE TEST CARD", 6, WHITE);
}

// Eight full-intensity bars in the usual order of falling brightness.
void draw_colour_bars()
{
    // clang-format off
    static constexpr Rgb BARS[8] = {
        {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
    };
    // clang-format on
    const int bar_w = CARD_WIDTH / 8;
    for (int i = 0; i < 8; ++i) fill_rect(i * bar_w, BARS_TOP, bar_w, BARS_H, BARS[i]);
}

// Component ramps 0..255 across the width: banding here shows how few
// levels a 15- or 16-bit mode keeps.
void draw_ramps()
{
    for (int x = 0; x < CARD_WIDTH; ++x) {
        const std::uint8_t v = static_cast<std::uint8_t>(x * 256 / CARD_WIDTH);
        for (int y = 0; y < RAMP_H; ++y) {
            put_pixel(x, RAMPS_TOP + y, Rgb{v, 0, 0});
            put_pixel(x, RAMPS_TOP + RAMP_H + y, Rgb{0, v, 0});
            put_pixel(x, RAMPS_TOP + 2 * RAMP_H + y, Rgb{0, 0, v});
        }
    }
}

void draw_grey_ramp()
{
    for (int x = 0; x < CARD_WIDTH; ++x) {
        const std::uint8_t smooth = static_cast<std::uint8_t>(x * 256 / CARD_WIDTH);
        const std::uint8_t step = static_cast<std::uint8_t>((x / 64) * 17);  // 0, 17, ..., 255
        for (int y = 0; y < GREY_H; ++y) {
            put_pixel(x, GREY_TOP + y, Rgb{smooth, smooth, smooth});
            put_pixel(x, GREY_TOP + GREY_H + y, Rgb{step, step, step});
        }
    }
}

// Left half of the lines band: blocks of black and white stripes of period
// 2, 4, 6 and 8 pixels, first vertical, then horizontal, each labelled.
void draw_stripes()
{
    const int block_w = 128, block_h = 112;
    for (int i = 0; i < 4; ++i) {
        const int width = i + 1;  // stripe width in pixels
        const int x0 = i * block_w;
        const int vy = LINES_TOP + 8;
        const int hy = LINES_TOP + 8 + block_h + 8;
        for (int y = 0; y < block_h; ++y)
            for (int x = 0; x < block_w - 8; ++x) {
                put_pixel(x0 + 4 + x, vy + y, (x / width) % 2 ? BLACK : WHITE);
                put_pixel(x0 + 4 + x, hy + y, (y / width) % 2 ? BLACK : WHITE);
            }
    }
}

// Right half of the lines band: a fan of 1-pixel lines meeting at one point,
// where any resampling turns into moire.
void draw_line(int x0, int y0, int x1, int y1, Rgb c)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        put_pixel(x0, y0, c);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void draw_converging_lines()
{
    const int left = 512, top = LINES_TOP, w = 512, h = LINES_H;
    fill_rect(left, top, w, h, BLACK);
    const int cx = left + w / 2, cy = top + h / 2;
    const int radius = h / 2 - 4;
    constexpr int SPOKES = 120;
    for (int i = 0; i < SPOKES; ++i) {
        const double a = 2.0 * std::numbers::pi * i / SPOKES;
        const int ex = cx + static_cast<int>(std::lround(radius * std::cos(a)));
        const int ey = cy + static_cast<int>(std::lround(radius * std::sin(a)));
        draw_line(cx, cy, ex, ey, WHITE);
    }
    // Converging horizontal lines on both sides of the fan.
    for (int i = 0; i < 16; ++i) {
        const int y = top + 8 + i * 15;
        draw_line(left + 4, y, left + 120, cy, WHITE);
        draw_line(left + w - 5, y, left + w - 121, cy, WHITE);
    }
}

void draw_footer()
{
    fill_rect(0, FOOT_TOP, CARD_WIDTH, FOOT_H, DARK_GREY);
    draw_text(16, FOOT_TOP + 16, "STRIPES 1 2 3 4 PX", 3, WHITE);
    draw_text(16, FOOT_TOP + 56, "1024 X 768", 3, WHITE);
    draw_text_centred(768, FOOT_TOP + 16, "CONVERGING LINES", 3, WHITE);
    draw_text_centred(768, FOOT_TOP + 56, "KEYS: R FIT  2-8 MAGNIFY  9 TURN", 2, WHITE);
}

// A 1-pixel white frame and solid corner squares, so that a cropped or
// centred picture shows at once which edges are on the screen.
void draw_frame()
{
    for (int x = 0; x < CARD_WIDTH; ++x) {
        put_pixel(x, 0, WHITE);
        put_pixel(x, CARD_HEIGHT - 1, WHITE);
    }
    for (int y = 0; y < CARD_HEIGHT; ++y) {
        put_pixel(0, y, WHITE);
        put_pixel(CARD_WIDTH - 1, y, WHITE);
    }
    const int s = 16;
    fill_rect(2, 2, s, s, Rgb{255, 0, 0});
    fill_rect(CARD_WIDTH - 2 - s, 2, s, s, Rgb{0, 255, 0});
    fill_rect(2, CARD_HEIGHT - 2 - s, s, s, Rgb{0, 0, 255});
    fill_rect(CARD_WIDTH - 2 - s, CARD_HEIGHT - 2 - s, s, s, WHITE);
}

void draw_card()
{
    card.rgb.assign(static_cast<std::size_t>(CARD_WIDTH) * CARD_HEIGHT * 3, 0);
    fill_rect(0, 0, CARD_WIDTH, CARD_HEIGHT, MID_GREY);
    draw_title();
    draw_colour_bars();
    draw_ramps();
    draw_grey_ramp();
    draw_stripes();
    draw_converging_lines();
    draw_footer();
    draw_frame();
}

bool write_jpeg(const char* path)
{
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "can't create %s\n", path);
        return false;
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);  // the standard manager exits on a fatal error
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = CARD_WIDTH;
    cinfo.image_height = CARD_HEIGHT;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, JPEG_QUALITY, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &card.rgb[static_cast<std::size_t>(cinfo.next_scanline) * CARD_WIDTH * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool ok = std::fflush(out) == 0 && !std::ferror(out);
    std::fclose(out);
    if (!ok) std::fprintf(stderr, "can't write %s\n", path);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make_sample_picture OUTPUT.jpg\n");
        return 1;
    }
    draw_card();
    return write_jpeg(argv[1]) ? 0 : 1;
}
