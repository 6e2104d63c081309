// The emulated keyboard: a queue of codes already typed, fed by the key
// script and, in a window, by the real keyboard after the script. A scripted
// key with after:N starts waiting at the (N+1)-th key-waiting test since the
// last read; any other scripted key is typed when a read finds nothing.
// SIGINT, SIGTERM and SIGHUP are taken as the window being closed, as often
// as they come, unless they were ignored when the program started.

#include <signal.h>

#include <algorithm>
#include <sstream>

#include "platform/keys.h"
#include "platform/machine_state.h"
#include "platform/quoting.h"

namespace pc {
namespace {

constexpr int KEY_Q = 'q';
constexpr uint64_t MAX_REPEAT = 1000000;
constexpr uint64_t MAX_AFTER = 0x7FFFFFFF;

// Counted by the signal handler and nothing else: the only thing it may
// touch. The handlers never nest (each blocks the others), so the count is
// never torn.
volatile sig_atomic_t interrupt_noted = 0;

void note_interrupt(int)
{
    if (interrupt_noted < 0x7FFFFFFF) interrupt_noted = interrupt_noted + 1;
}

// What a user sends to stop the program: Ctrl+C, kill, a closing terminal.
// SIGQUIT keeps its default, a core dump on the spot.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

struct NamedKey {
    const char* name;
    int code;  // the code, or the scan code of an extended key
    bool extended;
};

// clang-format off
const NamedKey NAMED_KEYS[] = {
    {"enter", KEY_ENTER, false}, {"lf", KEY_LF, false},       {"esc", KEY_ESC, false},
    {"space", KEY_SPACE, false}, {"tab", KEY_TAB, false},     {"bs", KEY_BS, false},
    {"up", SCAN_UP, true},       {"down", SCAN_DOWN, true},   {"left", SCAN_LEFT, true},
    {"right", SCAN_RIGHT, true}, {"home", SCAN_HOME, true},   {"end", SCAN_END, true},
    {"pgup", SCAN_PGUP, true},   {"pgdn", SCAN_PGDN, true},   {"ins", SCAN_INS, true},
    {"del", SCAN_DEL, true},     {"f1", SCAN_F1, true},       {"f2", SCAN_F2, true},
    {"f3", SCAN_F3, true},       {"f4", SCAN_F4, true},       {"f5", SCAN_F5, true},
    {"f6", SCAN_F6, true},       {"f7", SCAN_F7, true},       {"f8", SCAN_F8, true},
    {"f9", SCAN_F9, true},       {"f10", SCAN_F10, true},
};
// clang-format on

// What a count in a token is: a number within its limit, a number above
// it, or no number at all.
enum class Count { ok, above_limit, malformed };

Count parse_decimal(const std::string& text, uint64_t limit, uint64_t& value)
{
    if (text.empty()) return Count::malformed;
    value = 0;
    bool above = false;
    for (const char c : text) {
        if (c < '0' || c > '9') return Count::malformed;
        // Held at the limit's next value: a number of any length stays above it.
        value = std::min(value * 10 + static_cast<uint64_t>(c - '0'), limit + 1);
        above = above || value > limit;
    }
    return above ? Count::above_limit : Count::ok;
}

// The codes of one key token (without repetition); false with `what`, which
// quotes the token as `written` (its repetition and all), if it names no key.
bool key_codes(const std::string& token, const std::string& written, std::vector<int>& codes, std::string& what)
{
    if (token.size() == 1 && token[0] > ' ' && token[0] < 127) {
        codes = {static_cast<unsigned char>(token[0])};
        return true;
    }
    for (const NamedKey& key : NAMED_KEYS)
        if (token == key.name) {
            codes = key.extended ? std::vector<int>{KEY_EXTENDED, key.code} : std::vector<int>{key.code};
            return true;
        }
    const bool single = token.rfind("code:", 0) == 0, extended = token.rfind("ext:", 0) == 0;
    uint64_t n = 0;
    const Count count = single || extended ? parse_decimal(token.substr(single ? 5 : 4), 255, n) : Count::malformed;
    if (count == Count::ok) {
        codes = single ? std::vector<int>{static_cast<int>(n)} : std::vector<int>{KEY_EXTENDED, static_cast<int>(n)};
        return true;
    }
    what = count == Count::above_limit ? "the code in " + quoted(written) + " is above 255"
                                       : "unknown key " + quoted(written);
    return false;
}

// Splits "TOKEN*K" into the token and K (1 when there is no repetition);
// false with `what` for a count out of bounds.
bool split_repeat(const std::string& token, std::string& base, uint64_t& count, std::string& what)
{
    base = token;
    count = 1;
    const size_t star = token.rfind('*');
    if (star == std::string::npos || star == 0) return true;  // "*" is the key itself
    base = token.substr(0, star);
    switch (parse_decimal(token.substr(star + 1), MAX_REPEAT, count)) {
    case Count::ok:
        if (count >= 1) return true;
        what = "the count in " + quoted(token) + " must be at least 1";
        return false;
    case Count::above_limit:
        what = "the count in " + quoted(token) + " is above the limit of " + std::to_string(MAX_REPEAT);
        return false;
    case Count::malformed: break;
    }
    what = "unknown key " + quoted(token);
    return false;
}

}  // namespace

bool parse_key_script(const std::string& text, std::vector<ScriptKey>& keys, std::string& error)
{
    std::vector<ScriptKey> parsed;
    int pending_after = -1;
    std::string after_token;
    std::istringstream in(text);
    for (std::string token; in >> token;) {
        uint64_t n = 0;
        if (token.rfind("after:", 0) == 0) {
            switch (parse_decimal(token.substr(6), MAX_AFTER, n)) {
            case Count::ok: break;
            case Count::above_limit:
                error = "MORVANE_KEYS: the key-waiting count in " + quoted(token) + " is above the limit of " +
                        std::to_string(MAX_AFTER);
                return false;
            case Count::malformed:
                error = "MORVANE_KEYS: malformed key-waiting count in " + quoted(token);
                return false;
            }
            pending_after = static_cast<int>(n);
            after_token = token;
            continue;
        }
        std::string base, what;
        uint64_t count = 0;
        std::vector<int> codes;
        if (!split_repeat(token, base, count, what) || !key_codes(base, token, codes, what)) {
            error = "MORVANE_KEYS: " + what;
            return false;
        }
        parsed.push_back(ScriptKey{codes, pending_after, count});
        pending_after = -1;  // after:N holds for the next key only
    }
    if (pending_after >= 0) {
        error = "MORVANE_KEYS: " + quoted(after_token) + " is not followed by a key";
        return false;
    }
    keys = parsed;
    return true;
}

namespace detail {
namespace {

Keyboard& keyboard() { return machine().keyboard; }

bool script_used_up()
{
    const Keyboard& k = keyboard();
    return k.next_script_key >= k.script.size();
}

// The after:N count of the next key to type: a repeated key's own count
// holds for its first time only.
int next_script_after()
{
    const Keyboard& k = keyboard();
    return k.repeats_typed == 0 ? k.script[k.next_script_key].after : -1;
}

void type_next_script_key()
{
    Keyboard& k = keyboard();
    const ScriptKey& key = k.script[k.next_script_key];
    for (const int code : key.codes) k.queue.push_back(code);
    if (++k.repeats_typed < key.repeat) return;
    ++k.next_script_key;
    k.repeats_typed = 0;
}

// Once the user closes the window, or the process is told to stop, the
// program is led out: nothing typed counts any more.
bool window_closed()
{
    Keyboard& k = keyboard();
    if (k.window_closed) return true;
    if (interrupt_noted) {
        k.window_closed = true;
        k.queue.clear();
        return true;
    }
    const Presenter* p = machine().presenter.get();
    if (!p || !p->closed()) return false;
    k.window_closed = true;
    k.queue.clear();
    return true;
}

void take_real_keys()
{
    Presenter* p = machine().presenter.get();
    if (!p || !script_used_up()) return;
    for (int code; (code = p->next_key(false)) >= 0;) keyboard().queue.push_back(code);
}

// The code a read hands out after the window was closed: Esc, then Q.
int closed_key()
{
    Keyboard& k = keyboard();
    const int code = k.closed_escape_given ? KEY_Q : KEY_ESC;
    k.closed_escape_given = true;
    return code;
}

// The next code for a read, waiting for the real keyboard when needed.
int next_code()
{
    Keyboard& k = keyboard();
    Presenter* p = machine().presenter.get();
    if (window_closed()) return closed_key();
    if (k.queue.empty() && !script_used_up()) type_next_script_key();
    if (k.queue.empty() && p) {
        p->refresh(true);
        const int code = p->next_key(true);
        if (window_closed() || code < 0) return closed_key();
        k.queue.push_back(code);
        if (code == 0) take_real_keys();  // the scan code is waiting at once
    }
    if (k.queue.empty()) return KEY_Q;  // headless, script used up
    const int code = k.queue.front();
    k.queue.pop_front();
    return code;
}

}  // namespace

void reset_keyboard()
{
    Keyboard& k = machine().keyboard;
    k = Keyboard{};
    interrupt_noted = 0;
    // The environment reader refuses a bad script before boot; one that gets
    // here anyway types nothing.
    std::string error;
    if (!parse_key_script(machine().config.key_script, k.script, error)) k.script.clear();
}

}  // namespace detail

void install_interrupt_handlers()
{
    struct sigaction action = {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    for (const int sig : STOP_SIGNALS) sigaddset(&action.sa_mask, sig);
    // Restarted calls keep a signal from turning into a read or write error
    // of a stream. The handler stays: a later signal, while the program is
    // already on its way out, changes nothing.
    action.sa_flags = SA_RESTART;
    for (const int sig : STOP_SIGNALS) {
        // One ignored at the start (nohup, a background job of a script)
        // was meant to be ignored, and stays so.
        struct sigaction now = {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

bool interrupt_requested() { return interrupt_noted != 0; }

namespace detail {

int interrupts_noted() { return interrupt_noted; }

sigset_t stop_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : STOP_SIGNALS) sigaddset(&set, sig);
    return set;
}

}  // namespace detail

bool key_waiting()
{
    using namespace detail;
    Keyboard& k = keyboard();
    if (window_closed()) return true;
    ++k.tests_since_read;
    if (k.queue.empty() && !script_used_up()) {
        const int after = next_script_after();
        if (after >= 0 && k.tests_since_read >= uint64_t(after) + 1) type_next_script_key();
    }
    if (Presenter* p = machine().presenter.get()) {
        p->refresh(false);
        take_real_keys();
        if (window_closed()) return true;
    }
    return !k.queue.empty();
}

int key_read()
{
    using namespace detail;
    Keyboard& k = keyboard();
    const bool scan_code_read = k.after_extended_zero;
    // Taken when the program asks, before the read waits: while the user
    // looks at the screen, the file shows what they look at.
    if (!scan_code_read) snapshot_key_read();
    const int code = next_code();
    k.tests_since_read = 0;
    k.after_extended_zero = code == 0 && !scan_code_read;
    log_line("KEY %d", code);
    return code;
}

}  // namespace pc
