// What the emulated screen shows in the VESA mode in force, as 8-bit RGB:
// 8 bpp through the DAC, other depths through the mode's masks. Snapshots
// save it as PNG files at key reads and when the last VESA screen goes.

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/machine_state.h"
#include "platform/pixel_layout.h"
#include "platform/quoting.h"

namespace pc::detail {
namespace {

struct Layout {
    PixelLayout pixels;
    uint8_t dac_rgb[768] = {};
};

using PixelReader = void (*)(const Layout&, const uint8_t* pixel, uint8_t* rgb);

void read_indexed(const Layout& layout, const uint8_t* pixel, uint8_t* rgb)
{
    std::memcpy(rgb, layout.dac_rgb + *pixel * 3, 3);
}

void read_direct(const Layout& layout, const uint8_t* pixel, uint8_t* rgb)
{
    const PixelLayout& p = layout.pixels;
    const uint64_t value = read_pixel_value(pixel, p.bytes_read);
    rgb[0] = read_channel(p.red, value);
    rgb[1] = read_channel(p.green, value);
    rgb[2] = read_channel(p.blue, value);
}

PixelReader choose_layout(const CardMode& mode, Layout& layout)
{
    layout.pixels = pixel_layout(mode);
    if (mode.bpp != 8) return read_direct;
    const uint8_t* dac = machine().dac;
    for (int i = 0; i < 768; ++i) layout.dac_rgb[i] = widen_dac(dac[i]);
    return read_indexed;
}

// Where the PNG goes, and the first reason a write to it failed.
struct PngOutput {
    int fd;
    int error;
};

// libpng's own write to a stream would say nothing of why it failed, and its
// default error handler prints a line of its own: the bytes go to the file
// here, and an error only ends the encoding.
void write_bytes(png_structp png, png_bytep data, size_t length)
{
    PngOutput& out = *static_cast<PngOutput*>(png_get_io_ptr(png));
    while (length > 0) {
        const ssize_t n = write(out.fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out.error = n < 0 ? errno : ENOSPC;
            png_error(png, "write failed");
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void flush_nothing(png_structp) {}

[[noreturn]] void end_encoding(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void ignore_warning(png_structp, png_const_charp) {}

// Writes an 8-bit RGB PNG; false when it cannot be written.
bool encode_png(PngOutput& out, png_structp png, png_infop info, uint32_t width, uint32_t height, const uint8_t* rgb)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, write_bytes, flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);  // snapshots come often; size matters less
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + size_t{y} * width * 3));
    png_write_end(png, nullptr);
    return true;
}

// Written under a name of its own in the same folder and then renamed over
// `path`: whatever ends the process meanwhile, a snapshot on disk is whole.
// Returns 0, or why it could not be written (an errno value).
int write_png(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string partial = folder + "." + name + "." + std::to_string(getpid()) + ".part";
    PngOutput out{open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), 0};
    if (out.fd < 0) return errno;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, end_encoding, ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool encoded = png && info && encode_png(out, png, info, width, height, rgb.data());
    png_destroy_write_struct(&png, &info);
    if (!encoded && out.error == 0) out.error = ENOMEM;  // libpng's own memory
    if (close(out.fd) != 0 && out.error == 0) out.error = errno;
    if (out.error == 0 && rename(partial.c_str(), path.c_str()) != 0) out.error = errno;
    if (out.error != 0) unlink(partial.c_str());
    return out.error;
}

// The screen as it is now, or nothing when the host has no room for it.
bool take_screen(std::vector<uint8_t>& rgb)
{
    try {
        rgb = screen_rgb();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// True when saved. A snapshot that cannot be written is told once for the
// run, with its reason: a folder on a full disk fails at every key.
bool save_snapshot(const std::string& name)
{
    Machine& m = machine();
    if (m.config.snapshot_dir.empty() || !m.screen.vesa || !m.screen.mode) return false;
    const std::string path = m.config.snapshot_dir + "/" + name;
    const CardMode& mode = *m.screen.mode;
    // PNG holds no empty picture; such a screen is not saved.
    if (mode.width == 0 || mode.height == 0) return false;
    // A snapshot never replaces a file the user opens for the program (the
    // picture, in the snapshot folder under a snapshot's name).
    struct stat there;
    const std::string* kept = stat(path.c_str(), &there) == 0 ? kept_file(there) : nullptr;
    std::vector<uint8_t> rgb;
    const int error = kept ? EEXIST : take_screen(rgb) ? write_png(path, mode.width, mode.height, rgb) : ENOMEM;
    if (error != 0 && !m.snapshot_failure_told) {
        m.snapshot_failure_told = true;
        const std::string why =
            kept ? name + " is " + escaped(*kept) + ", which a snapshot would replace" : std::strerror(error);
        std::fprintf(stderr, "morvane: cannot write snapshots into the folder %s: %s\n",
                     escaped(m.config.snapshot_dir).c_str(), why.c_str());
    }
    return error == 0;
}

}  // namespace

namespace {

// A snapshot's name: four digits or "final", then ".png".
bool snapshot_name(const std::string& name)
{
    if (name == "final.png") return true;
    if (name.size() != 8 || name.compare(4, 4, ".png") != 0) return false;
    return std::all_of(name.begin(), name.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id of a snapshot's partial file ".NAME.PID.part", or 0.
pid_t partial_writer(const std::string& file)
{
    constexpr const char* SUFFIX = ".part";
    if (file.size() < 8 || file[0] != '.' || file.compare(file.size() - 5, 5, SUFFIX) != 0) return 0;
    const std::string inner = file.substr(1, file.size() - 6);  // NAME.PID
    const size_t dot = inner.find_last_of('.');
    if (dot == std::string::npos || !snapshot_name(inner.substr(0, dot))) return 0;
    const std::string pid = inner.substr(dot + 1);
    if (pid.empty() || pid.size() > 9 ||
        !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return static_cast<pid_t>(std::stol(pid));
}

}  // namespace

void sweep_partial_snapshots(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const pid_t writer = partial_writer(entry->d_name);
        // Only a writer that is gone: another run may be writing into the folder.
        if (writer > 0 && kill(writer, 0) != 0 && errno == ESRCH) unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// The numbers count the snapshots written: one that failed leaves no gap.
void snapshot_key_read()
{
    Machine& m = machine();
    if (m.config.snapshot_dir.empty() || !m.screen.vesa) return;
    char name[32];
    std::snprintf(name, sizeof name, "%04u.png", m.snapshot_count + 1);
    if (save_snapshot(name)) ++m.snapshot_count;
}

void snapshot_final() { save_snapshot("final.png"); }

}  // namespace pc::detail

namespace pc {

std::vector<uint8_t> screen_rgb()
{
    using namespace detail;
    const Machine& m = machine();
    if (!m.screen.vesa || !m.screen.mode) return {};
    Layout layout;
    const PixelReader read_pixel = choose_layout(*m.screen.mode, layout);
    const uint8_t* memory = video_memory();
    const uint64_t size = m.video_size;
    const PixelLayout& pixels = layout.pixels;
    std::vector<uint8_t> rgb(size_t{pixels.width} * pixels.height * 3, 0);
    const uint32_t step = pixels.bytes_per_pixel;
    uint8_t blank[32] = {};
    for (uint32_t y = 0; y < pixels.height; ++y) {
        uint8_t* out = rgb.data() + size_t{y} * pixels.width * 3;
        const uint64_t row = uint64_t{y} * pixels.pitch;
        for (uint32_t x = 0; x < pixels.width; ++x, out += 3) {
            const uint64_t at = row + uint64_t{x} * step;
            // Pixels that run past the card's memory read as zeros.
            if (at + step <= size) read_pixel(layout, memory + at, out);
            else {
                std::memset(blank, 0, sizeof blank);
                if (at < size) std::memcpy(blank, memory + at, size - at);
                read_pixel(layout, blank, out);
            }
        }
    }
    return rgb;
}

}  // namespace pc
