// Bringing the emulated PC up from the MORVANE_* environment: each variable
// read and checked before anything of the program runs, a bad one refused
// with one message and exit code 1.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/bios_records.h"
#include "platform/machine_state.h"
#include "platform/quoting.h"

namespace pc {
namespace {

constexpr uint64_t ADDRESS_SPACE_LIMIT = 0xFFFFFFFFull;

[[noreturn]] void refuse(const std::string& message)
{
    std::fprintf(stderr, "morvane: %s\n", message.c_str());
    std::exit(1);
}

const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

uint64_t number_variable(const char* name, uint64_t fallback)
{
    const char* text = variable(name);
    if (!text) return fallback;
    uint64_t value = 0;
    const std::string s = text;
    bool ok = s.size() <= 19;
    for (const char c : s) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok) refuse(std::string(name) + " must be a number of bytes, not " + quoted(s));
    return value;
}

// What the host can give: MemAvailable, within the 32-bit address space.
uint64_t host_available_memory()
{
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream in(line);
        std::string key;
        uint64_t kb = 0;
        if (in >> key >> kb && key == "MemAvailable:")
            return kb * 1024 < ADDRESS_SPACE_LIMIT ? kb * 1024 : ADDRESS_SPACE_LIMIT;
    }
    return ADDRESS_SPACE_LIMIT;
}

bool desktop_present() { return variable("DISPLAY") || variable("WAYLAND_DISPLAY"); }

DisplayKind display_kind()
{
    const char* text = variable("MORVANE_DISPLAY");
    if (!text) return desktop_present() ? DisplayKind::window : DisplayKind::headless;
    const std::string s = text;
    if (s == "window") return DisplayKind::window;
    if (s == "headless") return DisplayKind::headless;
    refuse("MORVANE_DISPLAY must be window or headless, not " + quoted(s));
}

// A card file is a few hundred bytes of text; anything much larger is not
// one, and a stream without end (a device, a FIFO) would never be read to it.
constexpr uint64_t MAX_CARD_BYTES = uint64_t{1} << 20;

// Why a file of this kind cannot be a card file, or nullptr for a regular file.
const char* not_a_card_file(mode_t mode)
{
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// The whole card file; refuses anything but a regular file of at most
// MAX_CARD_BYTES. The kind is looked at before the file is opened (opening a
// device may act on it) and again on what was opened, and the reading stops
// past the limit however the file grows meanwhile.
std::string card_file_text(const std::string& name)
{
    const std::string refusal = "cannot read card file " + escaped(name) + ": ";
    struct stat info;
    if (stat(name.c_str(), &info) != 0) refuse(refusal + std::strerror(errno));
    if (const char* why = not_a_card_file(info.st_mode)) refuse(refusal + why);
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) refuse(refusal + std::strerror(errno));
    if (fstat(fd, &info) != 0) refuse(refusal + std::strerror(errno));
    if (const char* why = not_a_card_file(info.st_mode)) refuse(refusal + why);
    const std::string too_large =
        "it is larger than 1 MB (" + std::to_string(MAX_CARD_BYTES) + " bytes), the limit for a card file";
    if (static_cast<uint64_t>(info.st_size) > MAX_CARD_BYTES) refuse(refusal + too_large);
    std::string text;
    char chunk[65536];
    while (text.size() <= MAX_CARD_BYTES) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) refuse(refusal + std::strerror(errno));
        if (got == 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    if (text.size() > MAX_CARD_BYTES) refuse(refusal + too_large);
    return text;
}

// Committing the heap's large blocks ahead of their writers is on unless
// switched off (to compare, or on a host where the workers' faults cost more
// than they save).
bool commit_ahead()
{
    const char* text = variable("MORVANE_COMMIT_AHEAD");
    if (!text) return true;
    const std::string s = text;
    if (s == "on") return true;
    if (s == "off") return false;
    refuse("MORVANE_COMMIT_AHEAD must be on or off, not " + quoted(s));
}

void read_card(Config& config)
{
    const char* name = variable("MORVANE_CARD");
    if (!name || std::string(name) == "default") return;
    const std::string text = card_file_text(name);
    std::string error;
    if (!parse_card(text, name, config.card, error)) refuse(error);
    config.card_name = name;
}

// The allocations that can be made to fail, by the names the program gives them.
constexpr const char* FAIL_SITES[] = {"J-1", "V-1", "V-2", "vload-4", "Z-1", "Z-2", "ZI-1", "rotate", "message"};

bool known_fail_site(const std::string& site)
{
    return std::any_of(std::begin(FAIL_SITES), std::end(FAIL_SITES), [&](const char* s) { return site == s; });
}

std::vector<std::string> fail_sites()
{
    std::vector<std::string> sites;
    const char* text = variable("MORVANE_FAIL_ALLOC");
    if (!text) return sites;
    std::stringstream in(text);
    for (std::string site; std::getline(in, site, ',');) {
        if (site.empty()) continue;
        // A site misspelt would fail nothing, and the run would seem to pass.
        if (!known_fail_site(site)) {
            std::string known;
            for (const char* s : FAIL_SITES) known += (known.empty() ? "" : ", ") + std::string(s);
            refuse("MORVANE_FAIL_ALLOC: unknown allocation site " + quoted(site) + " (the sites are " + known + ")");
        }
        sites.push_back(site);
    }
    return sites;
}

// A program started with standard input, output or error closed would hand
// those numbers to the first files it opens (the BIOS log, a snapshot), and
// whatever it then writes to the closed stream lands in them: each closed
// one is opened on /dev/null instead. A reader that left a pipe makes writes
// to it fail; they must not end the program, whose exit code tells the rest.
void keep_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number, which is this one: those below are open.
        if (open("/dev/null", O_RDWR) < 0) break;
    }
    signal(SIGPIPE, SIG_IGN);
}

// MORVANE_DESKTOP=1: started from the desktop, where no terminal shows the
// program's messages.
bool desktop_start()
{
    const char* text = variable("MORVANE_DESKTOP");
    if (!text || std::string(text) == "0") return false;
    if (std::string(text) == "1") return true;
    refuse("MORVANE_DESKTOP must be 1 or 0, not " + quoted(text));
}

}  // namespace

Config config_from_environment()
{
    Config config;
    read_card(config);
    config.display = display_kind();
    if (const char* keys = variable("MORVANE_KEYS")) {
        std::vector<ScriptKey> script;
        std::string error;
        if (!parse_key_script(keys, script, error)) refuse(error);
        config.key_script = keys;
    }
    if (const char* dir = variable("MORVANE_SNAPSHOTS")) config.snapshot_dir = dir;
    if (const char* log = variable("MORVANE_BIOS_LOG")) config.bios_log_path = log;
    config.fail_sites = fail_sites();
    const uint64_t dos = number_variable("MORVANE_DOS_MEMORY", config.dos_memory);
    // Less than the video BIOS's 256-byte info block leaves nothing a VESA
    // program could work in: said as it is, rather than as a missing BIOS.
    if (dos < sizeof(detail::VbeInfoRecord))
        refuse("MORVANE_DOS_MEMORY=" + std::to_string(dos) + " is too little conventional memory: the video BIOS's " +
               "info block alone takes " + std::to_string(sizeof(detail::VbeInfoRecord)) + " bytes");
    config.dos_memory = dos > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(dos);
    config.memory_limit = variable("MORVANE_MEMORY")
                              ? std::min(number_variable("MORVANE_MEMORY", 0), ADDRESS_SPACE_LIMIT)
                              : host_available_memory();
    config.commit_ahead = commit_ahead();
    // Unset, without a desktop and without keys, nobody could see the run or
    // type to it: refused once every value has been checked.
    if (!variable("MORVANE_DISPLAY") && !desktop_present() && config.key_script.empty())
        refuse(
            "there is no display to show the screen on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
            "to run without one, set MORVANE_DISPLAY=headless and give the keys in MORVANE_KEYS");
    // The program itself never reads its log back: a long session must not
    // pile up every bank switch in memory.
    config.keep_bios_log = false;
    return config;
}

void boot_from_environment(int argc, char** argv)
{
    // The desktop's message window, shown by the program's own binary started
    // again under that name: nothing of the program runs.
    if (argc == 3 && std::strcmp(argv[0], MESSAGE_WINDOW_PROGRAM) == 0) serve_message_window(argv[1], argv[2]);
    keep_standard_streams();
    // First, so that even a refused variable is seen.
    if (desktop_start()) start_console_copy();
    Config config = config_from_environment();
    // Whatever the command line names may be the picture; the log never
    // overwrites it, nor the card file it was described by.
    for (int i = 1; i < argc; ++i) config.kept_files.push_back(argv[i]);
    if (config.card_name != "default") config.kept_files.push_back(config.card_name);
    boot(config);
    if (!unavailable_at_boot().empty()) refuse("the host has no room for " + unavailable_at_boot());
    if (!detail::machine().log_file_refused.empty())
        refuse("cannot write the BIOS log " + escaped(config.bios_log_path) + ": " +
               detail::machine().log_file_refused);
    if (!detail::machine().snapshot_dir_refused.empty())
        refuse("cannot write snapshots into the folder " + escaped(config.snapshot_dir) + ": " +
               detail::machine().snapshot_dir_refused);
    if (config.display == DisplayKind::window) {
        std::string error;
        std::unique_ptr<Presenter> presenter = make_window_presenter(error);
        if (!presenter) refuse("cannot open a window: " + error);
        attach_presenter(std::move(presenter));
    }
    install_interrupt_handlers();
}

}  // namespace pc
