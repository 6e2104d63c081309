// Draws the program's icon: a small monitor showing a landscape (sky, sun,
// hills), as a scalable SVG and as PNGs at the usual sizes of the desktop's
// hicolor icon theme, all from one table of shapes on a 256-unit square.
//
//   make_icon OUTPUT_DIR
//
// writes OUTPUT_DIR/scalable/apps/morvane.svg and
// OUTPUT_DIR/NxN/apps/morvane.png for each size. The PNGs are rasterised
// here, each pixel covered by 8 x 8 samples, so that the small sizes stay
// crisp without an SVG renderer; the same shapes give the same file every
// time.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double UNITS = 256.0;
constexpr int SAMPLES = 8;  // per pixel side
constexpr int SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

struct Colour {
    uint8_t r, g, b;
};

struct Point {
    double x, y;
};

enum class Kind { rounded_rect, circle, polygon };

// One filled shape; later shapes lie over earlier ones.
struct Shape {
    Kind kind;
    Colour colour;
    std::vector<Point> points;  // rect: top-left, bottom-right; circle: centre; polygon: corners
    double radius = 0;          // rounded rect: corner radius; circle: radius
};

const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> all = {
        // The stand, behind the monitor's lower edge.
        {Kind::polygon, {0x5e, 0x5c, 0x64}, {{104, 196}, {152, 196}, {168, 236}, {88, 236}}},
        {Kind::rounded_rect, {0x3d, 0x38, 0x46}, {{72, 226}, {184, 242}}, 8},
        // The monitor and its screen.
        {Kind::rounded_rect, {0x24, 0x1f, 0x31}, {{12, 28}, {244, 210}}, 22},
        {Kind::rounded_rect, {0x62, 0xa0, 0xea}, {{28, 44}, {228, 188}}, 8},
        // The picture on it: the sun over two hills.
        {Kind::circle, {0xf6, 0xd3, 0x2d}, {{172, 86}}, 22},
        {Kind::polygon, {0x2e, 0xc2, 0x7e}, {{28, 188}, {28, 150}, {96, 98}, {160, 188}}},
        {Kind::polygon, {0x26, 0xa2, 0x69}, {{76, 188}, {168, 120}, {228, 160}, {228, 188}}},
    };
    return all;
}

bool inside(const Shape& shape, Point p)
{
    switch (shape.kind) {
    case Kind::rounded_rect: {
        const Point a = shape.points[0], b = shape.points[1];
        if (p.x < a.x || p.x >= b.x || p.y < a.y || p.y >= b.y) return false;
        const double r = shape.radius;
        const double cx = std::clamp(p.x, a.x + r, b.x - r), cy = std::clamp(p.y, a.y + r, b.y - r);
        return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= r * r;
    }
    case Kind::circle: {
        const Point c = shape.points[0];
        return (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) <= shape.radius * shape.radius;
    }
    case Kind::polygon: {
        bool in = false;
        const std::vector<Point>& v = shape.points;
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++)
            if ((v[i].y > p.y) != (v[j].y > p.y) && p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
                in = !in;
        return in;
    }
    }
    return false;
}

// RGBA rows of a `size` x `size` icon: each pixel the average of its
// samples, straight (not premultiplied) colour.
std::vector<uint8_t> rasterise(int size)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    const double step = UNITS / size / SAMPLES;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, covered = 0;
            for (int sy = 0; sy < SAMPLES; ++sy)
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    const Point p{(x * SAMPLES + sx + 0.5) * step, (y * SAMPLES + sy + 0.5) * step};
                    const Shape* top = nullptr;
                    for (const Shape& shape : shapes())
                        if (inside(shape, p)) top = &shape;
                    if (!top) continue;
                    r += top->colour.r;
                    g += top->colour.g;
                    b += top->colour.b;
                    covered += 1;
                }
            uint8_t* out = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            if (covered > 0) {
                out[0] = static_cast<uint8_t>(std::lround(r / covered));
                out[1] = static_cast<uint8_t>(std::lround(g / covered));
                out[2] = static_cast<uint8_t>(std::lround(b / covered));
            }
            out[3] = static_cast<uint8_t>(std::lround(255.0 * covered / (SAMPLES * SAMPLES)));
        }
    return rgba;
}

bool write_png(const std::string& path, int size, const std::vector<uint8_t>& rgba)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, &rgba[static_cast<size_t>(y) * size * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

std::string hex(Colour c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

bool write_svg(const std::string& path)
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n";
    for (const Shape& s : shapes()) {
        const std::string fill = " fill=\"" + hex(s.colour) + "\"/>\n";
        switch (s.kind) {
        case Kind::rounded_rect:
            svg += "  <rect x=\"" + number(s.points[0].x) + "\" y=\"" + number(s.points[0].y) + "\" width=\"" +
                   number(s.points[1].x - s.points[0].x) + "\" height=\"" + number(s.points[1].y - s.points[0].y) +
                   "\" rx=\"" + number(s.radius) + "\"" + fill;
            break;
        case Kind::circle:
            svg += "  <circle cx=\"" + number(s.points[0].x) + "\" cy=\"" + number(s.points[0].y) + "\" r=\"" +
                   number(s.radius) + "\"" + fill;
            break;
        case Kind::polygon: {
            std::string corners;
            for (const Point& p : s.points) corners += (corners.empty() ? "" : " ") + number(p.x) + "," + number(p.y);
            svg += "  <polygon points=\"" + corners + "\"" + fill;
            break;
        }
        }
    }
    svg += "</svg>\n";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT_DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out = argv[1];
    std::error_code error;
    fs::create_directories(out / "scalable/apps", error);
    if (!write_svg((out / "scalable/apps/morvane.svg").string())) {
        std::fprintf(stderr, "make_icon: cannot write the SVG icon in %s\n", argv[1]);
        return 1;
    }
    for (const int size : SIZES) {
        const fs::path dir = out / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        fs::create_directories(dir, error);
        if (!write_png((dir / "morvane.png").string(), size, rasterise(size))) {
            std::fprintf(stderr, "make_icon: cannot write the %d-pixel icon in %s\n", size, argv[1]);
            return 1;
        }
    }
    return 0;
}
