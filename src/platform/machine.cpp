// The emulated PC's state and its boot: one record for the whole machine,
// reset as a whole so that a test process can boot it again and again.

#include "platform/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/machine_state.h"
#include "platform/quoting.h"

namespace pc {
namespace detail {

namespace {
bool booted = false;

Machine& state()
{
    static Machine machine;
    return machine;
}
}  // namespace

// A machine is always there: the first use before any boot boots the
// default one. The program's own first boot is then its only one, and its
// memory is fresh and untouched.
Machine& machine()
{
    if (!booted) boot(Config{});
    return state();
}

void log_line(const char* format, ...)
{
    Machine& m = machine();
    if (!m.log_file && !m.config.keep_bios_log) return;  // nobody listens
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    if (m.config.keep_bios_log) m.log.push_back(line);
    // Written and flushed line by line: the log must survive any way out.
    if (m.log_file) {
        std::fprintf(m.log_file, "%s\n", line.c_str());
        std::fflush(m.log_file);
    }
}

void store_low(uint32_t address, const void* data, uint32_t bytes)
{
    if (address >= LOW_MEMORY_SIZE) return;
    const uint32_t room = LOW_MEMORY_SIZE - address;
    std::memcpy(machine().low_memory.get() + address, data, bytes < room ? bytes : room);
}

void fetch_low(uint32_t address, void* data, uint32_t bytes)
{
    std::memset(data, 0, bytes);
    if (address >= LOW_MEMORY_SIZE) return;
    const uint32_t room = LOW_MEMORY_SIZE - address;
    std::memcpy(data, machine().low_memory.get() + address, bytes < room ? bytes : room);
}

// Tried by making a file there: the folder's mode alone does not say it (a
// read-only file system, or root, who writes anywhere mode bits allow or not).
std::string folder_refusal(const std::string& folder)
{
    std::string probe = folder + "/.morvane-XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return "";
}

// The kept file (one the user opens for the program) that `info` is, the
// same device and inode, or nullptr.
const std::string* kept_file(const struct stat& info)
{
    for (const std::string& file : machine().config.kept_files) {
        struct stat other;
        if (stat(file.c_str(), &other) == 0 && other.st_dev == info.st_dev && other.st_ino == info.st_ino) return &file;
    }
    return nullptr;
}

namespace {

// A log that takes no bytes (a full disk, /dev/full) would lose every line
// without a word: it is tried once at boot. A regular file takes one byte,
// taken back at once; anything else an empty write, which a device that
// refuses every write refuses too and a pipe or terminal takes unseen.
bool log_writable(int fd, const struct stat& info)
{
    if (S_ISREG(info.st_mode)) {
        const bool taken = pwrite(fd, "\n", 1, 0) == 1;
        const int error = errno;
        if (ftruncate(fd, 0) != 0) return false;
        errno = error;
        return taken;
    }
    return write(fd, "", 0) == 0;
}

// Opens the BIOS log for writing from its start, or says why it cannot be.
// A FIFO is opened without waiting: with nobody reading it, the open would
// wait for ever, and a reader that comes later would have missed the first
// lines. The file is emptied only once it is known to be none the user
// opens for the program (the picture, the card file).
std::FILE* open_log(const Config& config, std::string& why)
{
    // Closed on exec: the command interpreter's program must not hold it open.
    const int fd = open(config.bios_log_path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = errno == ENXIO ? "it is a FIFO that nobody reads" : std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) why = std::strerror(errno);
    else if (const std::string* file = kept_file(info))
        why = "it is " + escaped(*file) + ", which the log would overwrite";
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !log_writable(fd, info))
        why = std::strerror(errno);
    std::FILE* file = why.empty() ? fdopen(fd, "w") : nullptr;
    if (!file) {
        if (why.empty()) why = std::strerror(errno);
        close(fd);
    }
    return file;
}

}  // namespace

}  // namespace detail

using detail::machine;

void boot(const Config& config)
{
    detail::booted = true;
    detail::Machine& m = detail::state();
    m.presenter.reset();
    if (m.log_file) std::fclose(m.log_file);
    m.log_file = nullptr;
    m.log_file_refused.clear();
    m.log.clear();
    m.config = config;
    if (m.config.dos_memory > (detail::DOS_END_SEGMENT - detail::DOS_FIRST_SEGMENT) * 16u)
        m.config.dos_memory = (detail::DOS_END_SEGMENT - detail::DOS_FIRST_SEGMENT) * 16u;
    if (!m.config.bios_log_path.empty()) m.log_file = detail::open_log(m.config, m.log_file_refused);
    m.snapshot_dir_refused.clear();
    if (!m.config.snapshot_dir.empty()) {
        mkdir(m.config.snapshot_dir.c_str(), 0777);
        m.snapshot_dir_refused = detail::folder_refusal(m.config.snapshot_dir);
        if (m.snapshot_dir_refused.empty()) detail::sweep_partial_snapshots(m.config.snapshot_dir);
    }
    // A machine booted again (as the tests and the fuzzing harnesses do, many
    // times a second) clears the memory it has: a fresh block costs more than
    // the rest of the boot.
    if (m.low_memory) std::memset(m.low_memory.get(), 0, LOW_MEMORY_SIZE);
    else m.low_memory.reset(static_cast<uint8_t*>(std::calloc(LOW_MEMORY_SIZE, 1)));
    m.dos_blocks.clear();
    m.snapshot_count = 0;
    m.snapshot_failure_told = false;
    m.code_page = 437;
    m.picture_name.clear();
    m.unavailable.clear();
    // A PC that the host cannot give in full is not run at all.
    if (!m.low_memory)
        m.unavailable = "the emulated PC's first megabyte (" + std::to_string(LOW_MEMORY_SIZE / 1024) + " KB)";
    else if (!detail::reset_video())
        m.unavailable =
            "the emulated PC's video memory (the card's " + std::to_string(m.config.card.memory_kb) + " KB)";
    detail::reset_keyboard();
    detail::reset_heap();
}

const std::string& unavailable_at_boot() { return machine().unavailable; }

void attach_presenter(std::unique_ptr<Presenter> presenter) { machine().presenter = std::move(presenter); }

const Config& current_config() { return machine().config; }

void name_picture(const char* name) { machine().picture_name = name ? name : ""; }

const std::string& picture_name() { return machine().picture_name; }

ScreenMode screen_mode() { return machine().screen; }

const uint8_t* video_memory()
{
    detail::flush_window();
    return machine().video.get();
}

uint32_t video_memory_size() { return static_cast<uint32_t>(machine().video_size); }

const uint8_t* dac() { return machine().dac; }

uint32_t window_position() { return machine().window.position; }

const std::vector<std::string>& bios_log() { return machine().log; }

uint16_t console_code_page() { return machine().code_page; }

uint8_t* linear(uint32_t address)
{
    if (address >= LOW_MEMORY_SIZE) return nullptr;
    return machine().low_memory.get() + address;
}

#ifndef MORVANE_HAVE_SDL
// Without SDL there is no window to open; the boot reports it.
std::unique_ptr<Presenter> make_window_presenter(std::string& error)
{
    error = "this build has no window support";
    return nullptr;
}

bool show_message_window(const std::string&, const std::string&, MessageKind) { return false; }

void serve_message_window(const char*, const char*) { _exit(1); }
#endif

}  // namespace pc
