// What showing a photo as the camera held it costs: each photograph given
// is measured as it is and with an Exif block saying orientation 6 (a
// quarter turn clockwise, the usual portrait from a phone) put in front of
// its other segments, under -a -l -m12A, the two files in turn run by run.
//
// The viewer runs headless with its BIOS log on a pipe, each line stamped as
// it arrives (as first_row does): the first picture is the first bank switch
// after the palette load that opens the output, the final picture the first
// key read (the fit view of -l is drawn and the key loop waits; the key
// script's q then ends the run). Peak memory is the child's maximum
// resident size. Medians of RUNS rounds after one that warms the caches.
//
//   upright [-n RUNS] MORVANE PICTURE...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log_watch.h"

namespace {

using log_watch::Clock;
using log_watch::median;
using log_watch::ms_since;

struct Timing {
    double first = -1;  // ms to the first drawn row
    double final = -1;  // ms to the first key read
    double peak_mb = 0;
};

Timing run(const std::vector<std::string>& argv) {
    log_watch::Child child = log_watch::start(argv, true);
    const Clock::time_point start = child.start;
    Timing timing;
    bool palette_seen = false;
    log_watch::read_lines(child, [&](const std::string& line, Clock::time_point now) {
        if (line.rfind("RMINT10 AX=1012", 0) == 0) palette_seen = true;
        if (palette_seen && timing.first < 0 && line.rfind("INT10 AX=4F05", 0) == 0)
            timing.first = ms_since(start, now);
        if (timing.final < 0 && line.rfind("KEY ", 0) == 0) timing.final = ms_since(start, now);
    });
    int status = 0;
    rusage usage{};
    wait4(child.pid, &status, 0, &usage);
    timing.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || timing.first < 0 || timing.final < 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv.back().c_str(), status);
        std::exit(2);
    }
    return timing;
}

struct Series {
    std::vector<double> first, final, peak;
    void add(const Timing& t) {
        first.push_back(t.first);
        final.push_back(t.final);
        peak.push_back(t.peak_mb);
    }
};

// A little-endian Exif block whose first directory holds Orientation 6,
// as an APP1 segment right behind SOI.
std::vector<uint8_t> with_orientation_6(const std::vector<uint8_t>& jpeg) {
    // clang-format off
    const uint8_t segment[] = {
        0xFF, 0xE1, 0x00, 0x22,                   // APP1, 34 bytes
        'E', 'x', 'i', 'f', 0, 0,                 // the signature
        'I', 'I', 42, 0, 8, 0, 0, 0,              // little-endian TIFF, directory at 8
        1, 0,                                     // one entry:
        0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, //   Orientation, SHORT, 1, 6
        0, 0, 0, 0,                               // no next directory
    };
    // clang-format on
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), std::begin(segment), std::end(segment));
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "-n") == 0) {
        runs = std::atoi(argv[i + 1]);
        i += 2;
    }
    if (argc - i < 2 || runs < 1) {
        std::fprintf(stderr, "usage: upright [-n RUNS] MORVANE PICTURE...\n");
        return 1;
    }
    const std::string viewer = argv[i++];
    setenv("MORVANE_DISPLAY", "headless", 1);
    setenv("MORVANE_KEYS", "q", 1);
    for (const char* name : {"MORVANE_SNAPSHOTS", "MORVANE_BIOS_LOG", "MORVANE_FAIL_ALLOC", "JPEGMEM"}) unsetenv(name);

    std::printf("%-28s | %9s %9s %7s | %9s %9s %7s | %6s %6s %6s\n", "picture", "first ms", "final ms", "peak MB",
                "first ms", "final ms", "peak MB", "first", "final", "peak");
    std::printf("%-28s | %-27s | %-27s | %s\n", "", "as stored, no tag", "orientation 6", "tagged / as stored");
    for (; i < argc; ++i) {
        const std::string picture = argv[i];
        std::ifstream in(picture, std::ios::binary);
        const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (jpeg.size() < 4) {
            std::fprintf(stderr, "%s: no JPEG file\n", picture.c_str());
            return 1;
        }
        const std::string tagged = picture + ".orientation-6.jpg";
        const std::vector<uint8_t> turned = with_orientation_6(jpeg);
        std::ofstream(tagged, std::ios::binary)
            .write(reinterpret_cast<const char*>(turned.data()), static_cast<std::streamsize>(turned.size()));
        Series plain, upright;
        for (int r = 0; r < runs + 1; ++r) {  // the first round warms the caches
            const Timing a = run({viewer, "-a", "-l", "-m12A", picture});
            const Timing b = run({viewer, "-a", "-l", "-m12A", tagged});
            if (r == 0) continue;
            plain.add(a);
            upright.add(b);
        }
        std::remove(tagged.c_str());
        const double pf = median(plain.first), pl = median(plain.final), pp = median(plain.peak);
        const double uf = median(upright.first), ul = median(upright.final), up = median(upright.peak);
        std::printf("%-28s | %9.1f %9.1f %7.1f | %9.1f %9.1f %7.1f | %6.3f %6.3f %6.3f\n", base_name(picture).c_str(),
                    pf, pl, pp, uf, ul, up, uf / pf, ul / pl, up / pp);
        std::fflush(stdout);
    }
    return 0;
}
