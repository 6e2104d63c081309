// Writes a synthetic photograph as a binary PPM on stdout, for the
// whole-process comparison with djpeg: smooth light and colour gradients,
// soft blobs, hard-edged bars and discs, and per-pixel grain, so that the
// encoder keeps many coefficients as in a real photograph rather than
// the few of a flat test card.
//
//   make_picture WIDTH HEIGHT [SEED] > picture.ppm
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A small, fixed pseudo-random sequence: the same picture on every machine.
struct Grain {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int noise(int spread) { return static_cast<int>(next() % static_cast<uint32_t>(2 * spread + 1)) - spread; }
};

struct Disc {
    double x, y, radius;
    int red, green, blue;
};

uint8_t clamp_byte(double value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_picture WIDTH HEIGHT [SEED] > picture.ppm\n");
        return 1;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    Grain grain{argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) | 1u : 2463534242u};
    if (width <= 0 || height <= 0) return 1;

    std::vector<Disc> discs;
    for (int i = 0; i < 60; ++i) {
        discs.push_back({grain.next() % width * 1.0, grain.next() % height * 1.0,
                         10.0 + grain.next() % (width / 12 + 1), static_cast<int>(grain.next() % 256),
                         static_cast<int>(grain.next() % 256), static_cast<int>(grain.next() % 256)});
    }

    std::printf("P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            // Light and colour: a sky-like gradient with slow waves.
            double r = 60 + 120 * v + 30 * std::sin(9 * u + 3 * v);
            double g = 80 + 90 * u + 25 * std::sin(7 * v - 5 * u);
            double b = 170 - 100 * v + 20 * std::cos(11 * u * v);
            // Hard edges: vertical bars like window frames or trunks.
            if ((x / 97) % 7 == 3) {
                r *= 0.45;
                g *= 0.5;
                b *= 0.55;
            }
            for (const Disc& d : discs) {
                const double dx = x - d.x, dy = y - d.y;
                if (std::fabs(dx) < d.radius && std::fabs(dy) < d.radius && dx * dx + dy * dy < d.radius * d.radius) {
                    r = (r + 3 * d.red) / 4;
                    g = (g + 3 * d.green) / 4;
                    b = (b + 3 * d.blue) / 4;
                }
            }
            // Grain: sensor noise, partly shared between the channels.
            const int shared = grain.noise(10);
            row[3 * x + 0] = clamp_byte(r + shared + grain.noise(6));
            row[3 * x + 1] = clamp_byte(g + shared + grain.noise(6));
            row[3 * x + 2] = clamp_byte(b + shared + grain.noise(6));
        }
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    return 0;
}
