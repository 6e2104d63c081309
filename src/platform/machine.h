// The emulated PC as the platform itself and the tests see it: its
// configuration, the presenter seam, and read-only views of its state.
// The program's own code never includes this header (it uses pc.h only).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/card.h"

namespace pc {

enum class DisplayKind { headless, window };

struct Config {
    Card card = default_card();
    std::string card_name = "default";
    DisplayKind display = DisplayKind::headless;
    std::string key_script;                 // MORVANE_KEYS text
    std::string snapshot_dir;               // empty: no snapshots
    std::string bios_log_path;              // empty: no log file
    std::vector<std::string> kept_files;    // files the log must never be: the command line's, the card file
    uint64_t memory_limit = 0xFFFFFFFFull;  // extended memory in bytes
    std::vector<std::string> fail_sites;    // MORVANE_FAIL_ALLOC
    uint32_t dos_memory = 524288;           // free conventional memory
    bool keep_bios_log = true;              // keep every log line for bios_log()
    bool commit_ahead = true;               // MORVANE_COMMIT_AHEAD: large blocks faulted in ahead of their writers
};

// Resets the whole machine to a fresh start with `config` (usable repeatedly
// in one test process). The card must already be valid.
void boot(const Config& config);
// What the last boot could not have of the host (the first megabyte, the
// card's video memory), in words for a message; empty when it has it all.
// A machine that lacks any part must not be run.
const std::string& unavailable_at_boot();

// Reads the environment into a Config; on a malformed value prints one
// message on stderr and ends the process with exit code 1.
Config config_from_environment();

// One scripted key: its codes (one, or 0 and a scan code), its after:N
// count (-1 when none was given) and how many times it is typed in a row
// (TOKEN*K). The count is kept as a count, so that a script costs memory in
// proportion to its text; after:N holds for the first of the repeats only.
struct ScriptKey {
    std::vector<int> codes;
    int after = -1;
    uint64_t repeat = 1;
};
bool parse_key_script(const std::string& text, std::vector<ScriptKey>& keys, std::string& error);

// Shows the emulated screen and supplies real keys (the SDL window).
class Presenter {
public:
    virtual ~Presenter() = default;
    // A VESA mode was entered (open or resize the window) or left (close it).
    virtual void mode_entered() = 0;
    virtual void mode_left() = 0;
    // Draw the current screen; unless `force`, at most about 60 times a second.
    virtual void refresh(bool force) = 0;
    // Next real key code if one is waiting (extended keys as 0 then the scan
    // code), or -1. `wait` blocks until a key comes or the window is closed.
    virtual int next_key(bool wait) = 0;
    // True once the user has closed the window.
    virtual bool closed() const = 0;
    // An eventfd that turns readable when a key or a close arrives, so that
    // a wait for something else can end then; the waiter reads it to clear
    // it. -1: this presenter has none.
    virtual int wake_handle() const { return -1; }
};
// Creates the SDL window presenter, or nullptr with `error` set.
std::unique_ptr<Presenter> make_window_presenter(std::string& error);

// A start from the desktop: from here on the standard output and error
// streams are also copied, and shown at exit in a message window until the
// user dismisses it (when anything was written and a window can be shown).
void start_console_copy();

// What the program wrote, as a message window shows it: tabs as spaces,
// any byte that is no printable character (a control byte, a file name's
// byte of another encoding) as \xNN, blank lines at either end dropped, at
// most 60 lines, followed by "..." when more was written.
std::string message_window_text(const std::string& written);

// The lines of `text` (as message_window_text gives it) in a message window
// `columns` characters wide and `rows` lines high: a longer line broken
// after the last space in the second half of those that fit, else at the
// edge (a long name), the rest on the next lines; past `rows` lines, the
// last shown is "...".
std::vector<std::string> message_window_lines(const std::string& text, size_t columns, size_t rows);

// Shows `text` in a message window of the desktop and waits until the user
// dismisses it (a key pressed while it is there, its OK button, its close);
// false when no window could be shown. The window is a process of its own
// (the program's own binary under MESSAGE_WINDOW_PROGRAM), so that it opens
// its own connection to the display whatever the program's window left. A
// stop signal in the wait ends the program by that signal, and the window
// with it.
enum class MessageKind { information, warning, error };
bool show_message_window(const std::string& title, const std::string& text, MessageKind kind);

// The name the message window's process is started under, with its kind
// ("information", "warning" or "error") and its title as the arguments and
// its text on the standard input; boot_from_environment hands such a start
// to serve_message_window, which shows it and ends the process: 0 when it
// was shown and dismissed, 1 when it could not be shown.
constexpr char MESSAGE_WINDOW_PROGRAM[] = "morvane-message-window";
[[noreturn]] void serve_message_window(const char* kind, const char* title);

// Read-only views for tests and presenters.
// The configuration of the last boot.
const Config& current_config();
// The picture's name as the program handed it over (name_picture), empty
// until then; the window's title shows it.
const std::string& picture_name();
struct ScreenMode {
    bool vesa = false;               // a VESA mode of the card is in force
    uint32_t number = 0x03;          // BIOS or VESA mode number
    const CardMode* mode = nullptr;  // the card's mode when `vesa`
};
ScreenMode screen_mode();
// Video memory with window A's pending writes folded in.
const uint8_t* video_memory();
uint32_t video_memory_size();
const uint8_t* dac();        // 256 x red, green, blue, 6-bit values
uint32_t window_position();  // window A, granularity units
// The screen in the current VESA mode as 8-bit RGB, width x height x 3.
std::vector<uint8_t> screen_rgb();
// Every BIOS log line so far (kept also when no log file is written).
const std::vector<std::string>& bios_log();
uint64_t heap_in_use();
// The emulated console's code page (437 US, 932 Japanese), as "chev" left it.
uint16_t console_code_page();

// SIGINT, SIGTERM and SIGHUP lead the program out as closing the window does: the
// handlers only note the signal, and the keyboard then has a key waiting at
// every test, gives Esc at the next read and q at every read after it (so a
// decode ends as Esc would and the viewer as q would). Further signals are
// noted the same way and change nothing, so the way out runs to its end. A
// signal ignored when this is called (nohup, a background job) stays
// ignored. Installed by boot_from_environment; boot clears a noted signal.
void install_interrupt_handlers();
// True once one of them has come; safe to ask from any loop that waits.
bool interrupt_requested();

// Puts a presenter in charge of the screen and the real keyboard (the window
// at boot; a test's own presenter). Replaced by the next boot.
void attach_presenter(std::unique_ptr<Presenter> presenter);

}  // namespace pc
