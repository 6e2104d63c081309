// The emulated PC's process-wide state and the hooks its parts call on each
// other (BIOS log, snapshots, window banking). Internal to src/platform.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"

namespace pc::detail {

// Where the BIOS keeps its OEM string and mode list: its own ROM at C000h.
constexpr uint16_t ROM_SEGMENT = 0xC000;
constexpr uint16_t ROM_OEM_OFFSET = 0x0000;
constexpr uint16_t ROM_MODE_LIST_OFFSET = 0x0040;
constexpr uint32_t ROM_SIZE = 0x10000;

// Free conventional memory for DPMI blocks starts here and ends below A000h.
constexpr uint16_t DOS_FIRST_SEGMENT = 0x1000;
constexpr uint16_t DOS_END_SEGMENT = 0xA000;

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// Window A of the VESA mode in force: `size` bytes of low memory at `base`
// showing video memory from `position` x `gran_bytes`.
struct BankWindow {
    bool present = false;
    uint32_t base = 0;
    uint32_t size = 0;
    uint64_t gran_bytes = 0;
    uint32_t position = 0;
};

struct DosBlock {
    uint16_t segment = 0;
    uint16_t paragraphs = 0;
    uint16_t selector = 0;
};

struct Keyboard {
    std::deque<int> queue;             // codes already typed, in order
    std::vector<ScriptKey> script;     // the key script
    size_t next_script_key = 0;        // first script key not yet typed in full
    uint64_t repeats_typed = 0;        // how often that key was typed already
    uint64_t tests_since_read = 0;     // key-waiting tests since the last read
    bool after_extended_zero = false;  // the last read returned an extended key's 0
    bool window_closed = false;
    bool closed_escape_given = false;
};

struct Machine {
    Config config;
    std::unique_ptr<uint8_t[], FreeDeleter> low_memory;
    std::unique_ptr<uint8_t[], FreeDeleter> video;
    uint64_t video_size = 0;
    uint64_t video_dirty_end = 0;  // no byte at or past this was ever written
    uint8_t dac[768] = {};
    ScreenMode screen;
    BankWindow window;
    std::vector<DosBlock> dos_blocks;  // sorted by segment
    Keyboard keyboard;
    std::unique_ptr<Presenter> presenter;
    std::vector<std::string> log;
    std::FILE* log_file = nullptr;
    std::string log_file_refused;        // why the log file cannot be written, or empty
    std::string snapshot_dir_refused;    // why the snapshot folder cannot be made or written, or empty
    uint32_t snapshot_count = 0;         // snapshots written at key reads
    bool snapshot_failure_told = false;  // a failed snapshot was told (once for the run)
    uint16_t code_page = 437;
    std::string picture_name;  // from name_picture
    std::string unavailable;   // what the last boot could not have of the host
};

Machine& machine();

// One line of the BIOS log (kept in memory, and written at once when a log
// file is open).
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Video BIOS pieces used by boot and the screen views. reset_video is false
// when the card's video memory cannot be had.
bool reset_video();
void write_bios_rom();
void flush_window();
void load_default_palette(uint8_t* dac);
// Copies `count` bytes of video memory from `start` (within the card's
// memory). Bytes never written since the last clear read as the zeros they
// are without their pages being touched: a page read before its first write
// is mapped shared and copied again at that write, which costs a flush of
// the process's mappings on every processor running one of its threads.
void read_video(uint64_t start, uint8_t* into, uint64_t count);

// The file of the configuration's kept files (those the user opens for the
// program) that `info` is, by device and inode, or nullptr.
const std::string* kept_file(const struct stat& info);

// Why no file can be made in `folder` (the system's word for it), or empty
// when one can.
std::string folder_refusal(const std::string& folder);

// Snapshots of the VESA screen.
void snapshot_key_read();
// Removes the partial files (".NAME.PID.part") that runs killed while
// writing a snapshot left in `folder`; those of running processes stay.
void sweep_partial_snapshots(const std::string& folder);
void snapshot_final();

// How many stop signals (SIGINT, SIGTERM, SIGHUP) have come since the boot:
// a wait that must end at a new one compares it with its own start.
int interrupts_noted();
// SIGINT, SIGTERM and SIGHUP, for a wait that holds them back around its test.
sigset_t stop_signal_set();

// Keyboard and heap resets at boot.
void reset_keyboard();
void reset_heap();

// Low memory reads and writes clipped to the mapped range.
void store_low(uint32_t address, const void* data, uint32_t bytes);
void fetch_low(uint32_t address, void* data, uint32_t bytes);

}  // namespace pc::detail
