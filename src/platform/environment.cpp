// Bringing the emulated PC up from the MORVANE_* environment: each variable
// read and checked before anything of the program runs, a bad one refused
// with one message and exit code 1.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/machine_state.h"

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
    if (!ok) refuse(std::string(name) + " must be a number of bytes, not '" + s + "'");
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
    refuse("MORVANE_DISPLAY must be window or headless, not '" + s + "'");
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
    refuse("MORVANE_COMMIT_AHEAD must be on or off, not '" + s + "'");
}

void read_card(Config& config)
{
    const char* name = variable("MORVANE_CARD");
    if (!name || std::string(name) == "default") return;
    std::ifstream file(name, std::ios::binary);
    if (!file) refuse(std::string("cannot read card file ") + name);
    std::ostringstream text;
    text << file.rdbuf();
    std::string error;
    if (!parse_card(text.str(), name, config.card, error)) refuse(error);
    config.card_name = name;
}

std::vector<std::string> fail_sites()
{
    std::vector<std::string> sites;
    const char* text = variable("MORVANE_FAIL_ALLOC");
    if (!text) return sites;
    std::stringstream in(text);
    for (std::string site; std::getline(in, site, ',');)
        if (!site.empty()) sites.push_back(site);
    return sites;
}

// The picture's name: the last argument that is not an option.
std::string window_title(int argc, char** argv)
{
    std::string title;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && argv[i][0] != '-') title = argv[i];
    return title;
}

// The process's own arguments, for a boot that is not handed them.
std::vector<std::string> own_arguments()
{
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    return args;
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

}  // namespace

Config config_from_environment(int argc, char** argv)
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
    config.dos_memory = dos > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(dos);
    config.memory_limit = variable("MORVANE_MEMORY")
                              ? std::min(number_variable("MORVANE_MEMORY", 0), ADDRESS_SPACE_LIMIT)
                              : host_available_memory();
    config.commit_ahead = commit_ahead();
    config.window_title = window_title(argc, argv);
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

void boot_from_environment()
{
    keep_standard_streams();
    std::vector<std::string> args = own_arguments();
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const Config config = config_from_environment(static_cast<int>(args.size()), argv.data());
    boot(config);
    if (detail::machine().log_file_failed) refuse("cannot write the BIOS log " + config.bios_log_path);
    if (detail::machine().snapshot_dir_failed) refuse("cannot write snapshots into the folder " + config.snapshot_dir);
    if (config.display == DisplayKind::window) {
        std::string error;
        std::unique_ptr<Presenter> presenter = make_window_presenter(error);
        if (!presenter) refuse("cannot open a window: " + error);
        attach_presenter(std::move(presenter));
    }
    install_interrupt_handlers();
}

}  // namespace pc
