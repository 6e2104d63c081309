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
bool folder_writable(const std::string& folder)
{
    std::string probe = folder + "/.morvane-XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// A log that takes no bytes (a full disk, /dev/full) would lose every line
// without a word: it is tried once at boot. A regular file takes one byte,
// taken back at once; anything else an empty write, which a device that
// refuses every write refuses too and a pipe or terminal takes unseen.
bool log_writable(std::FILE* file)
{
    const int fd = fileno(file);
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const bool taken = pwrite(fd, "\n", 1, 0) == 1;
        const int error = errno;
        if (ftruncate(fd, 0) != 0) return false;
        errno = error;
        return taken;
    }
    return write(fd, "", 0) == 0;
}

}  // namespace detail

using detail::machine;

void boot(const Config& config)
{
    detail::booted = true;
    detail::Machine& m = detail::state();
    m.presenter.reset();
    if (m.log_file) std::fclose(m.log_file);
    m.log_file = nullptr;
    m.log_file_failed = false;
    m.log.clear();
    m.config = config;
    if (m.config.dos_memory > (detail::DOS_END_SEGMENT - detail::DOS_FIRST_SEGMENT) * 16u)
        m.config.dos_memory = (detail::DOS_END_SEGMENT - detail::DOS_FIRST_SEGMENT) * 16u;
    if (!m.config.bios_log_path.empty()) {
        // "e": closed on exec, so that the command interpreter's program does
        // not hold the log open.
        m.log_file = std::fopen(m.config.bios_log_path.c_str(), "we");
        if (m.log_file && !detail::log_writable(m.log_file)) {
            const int error = errno;
            std::fclose(m.log_file);
            m.log_file = nullptr;
            errno = error;
        }
        m.log_file_failed = m.log_file == nullptr;
        m.log_file_error = m.log_file_failed ? errno : 0;
    }
    m.snapshot_dir_failed = false;
    if (!m.config.snapshot_dir.empty()) {
        mkdir(m.config.snapshot_dir.c_str(), 0777);
        m.snapshot_dir_failed = !detail::folder_writable(m.config.snapshot_dir);
    }
    // A machine booted again (as the tests and the fuzzing harnesses do, many
    // times a second) clears the memory it has: a fresh block costs more than
    // the rest of the boot.
    if (m.low_memory) std::memset(m.low_memory.get(), 0, LOW_MEMORY_SIZE);
    else m.low_memory.reset(static_cast<uint8_t*>(std::calloc(LOW_MEMORY_SIZE, 1)));
    m.dos_blocks.clear();
    m.snapshot_count = 0;
    m.code_page = 437;
    m.picture_name.clear();
    detail::reset_video();
    detail::reset_keyboard();
    detail::reset_heap();
}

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
#endif

}  // namespace pc
