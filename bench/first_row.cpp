// Time to the first drawn row and to the end of the decode, side by side
// with djpeg's whole decode of the same file, in 112h and 101h.
//
// The viewer runs headless with its BIOS log on a pipe; the first drawn row
// is the first bank switch after the palette load that opens the output
// (the software clear leaves window A on the last bank, and a picture at
// least as large as the screen starts drawing in bank 0). Each line is
// stamped as it arrives; the log is flushed line by line, and a decode
// writes a few dozen lines in all. The window is drawn when the first drawn
// rows reach the highest bank that the run's drawing uses (the last rows of
// a screenful). Runs of the programs alternate, so that
// all of them see the same load; medians are reported.
//
//   first_row [-n RUNS] [-b BEFORE] MORVANE PICTURE...
//
// BEFORE is another build of the viewer (an older one) measured the same way;
// its columns follow on the right.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log_watch.h"

namespace {

using log_watch::Clock;
using log_watch::median;
using log_watch::ms_since;

struct Timing {
    double first_row = -1;  // ms, -1 when no row was seen
    double window = -1;     // ms, the first screenful drawn
    double end = 0;         // ms, to the process's end
};

// Runs argv; with `watch_log` the viewer's BIOS log comes back on a pipe.
Timing run(const std::vector<std::string>& argv, bool watch_log) {
    log_watch::Child child = log_watch::start(argv, watch_log);
    const Clock::time_point start = child.start;
    Timing timing;
    bool palette_seen = false;
    long highest_bank = -1;
    log_watch::read_lines(child, [&](const std::string& line, Clock::time_point now) {
        if (line.rfind("RMINT10 AX=1012", 0) == 0) palette_seen = true;
        if (!palette_seen || line.rfind("INT10 AX=4F05", 0) != 0) return;
        if (timing.first_row < 0) timing.first_row = ms_since(start, now);
        const size_t dx = line.find("DX=");
        const long bank = dx == std::string::npos ? -1 : std::strtol(line.c_str() + dx + 3, nullptr, 16);
        if (bank > highest_bank) {
            highest_bank = bank;
            timing.window = ms_since(start, now);
        }
    });
    int status = 0;
    waitpid(child.pid, &status, 0);
    timing.end = ms_since(start, Clock::now());
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(2);
    }
    return timing;
}

struct Series {
    std::vector<double> first_row, window, end;
    void add(const Timing& t) {
        first_row.push_back(t.first_row);
        window.push_back(t.window);
        end.push_back(t.end);
    }
    // First row, window and end, and the window's share of the end.
    void print(double djpeg_ms) const {
        const double f = median(first_row), w = median(window), e = median(end);
        std::printf(" | %7.1f %7.1f %7.1f %5.1f%% %6.3f", f, w, e, 100 * w / e, e / djpeg_ms);
    }
};

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string before;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i += 2) {
        if (i + 1 >= argc) break;
        if (std::strcmp(argv[i], "-n") == 0) runs = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "-b") == 0) before = argv[i + 1];
    }
    if (argc - i < 2 || runs < 1) {
        std::fprintf(stderr, "usage: first_row [-n RUNS] [-b BEFORE] MORVANE PICTURE...\n");
        return 1;
    }
    const std::string viewer = argv[i++];
    setenv("MORVANE_DISPLAY", "headless", 1);
    for (const char* name :
         {"MORVANE_KEYS", "MORVANE_SNAPSHOTS", "MORVANE_BIOS_LOG", "MORVANE_FAIL_ALLOC", "MORVANE_MEMORY", "JPEGMEM"})
        unsetenv(name);

    std::printf("%-26s %4s %8s | %7s %7s %7s %6s %6s", "picture", "bpp", "djpeg ms", "row ms", "win ms", "end ms",
                "win %", "/djpeg");
    if (!before.empty()) std::printf(" | %7s %7s %7s %6s %6s", "row ms", "win ms", "end ms", "win %", "/djpeg");
    std::printf("\n");
    for (; i < argc; ++i) {
        const std::string picture = argv[i];
        for (const int mode : {24, 8}) {
            std::vector<std::string> djpeg = {"djpeg", "-dct", "int"};
            if (mode == 8) djpeg.insert(djpeg.end(), {"-colors", "256"});
            djpeg.insert(djpeg.end(), {"-outfile", "/dev/null", picture});
            const std::string mode_option = mode == 8 ? "-m101" : "-m112";
            Series reference, now, old;
            for (int r = 0; r < runs + 1; ++r) {  // the first round warms the caches
                const Timing d = run(djpeg, false);
                const Timing v = run({viewer, mode_option, "-q1", "-d2", "-!", picture}, true);
                Timing b;
                if (!before.empty()) b = run({before, mode_option, "-q1", "-d2", "-!", picture}, true);
                if (r == 0) continue;
                reference.add(d);
                now.add(v);
                if (!before.empty()) old.add(b);
            }
            const double djpeg_ms = median(reference.end);
            std::printf("%-26s %4d %8.1f", base_name(picture).c_str(), mode, djpeg_ms);
            now.print(djpeg_ms);
            if (!before.empty()) old.print(djpeg_ms);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
