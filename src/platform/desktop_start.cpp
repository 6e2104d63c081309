// A start from the desktop (MORVANE_DESKTOP=1, as the desktop entry sets
// it): no terminal shows what the program writes, so everything written on
// the standard output and error streams is copied as it goes and, at exit,
// shown in a message window until the user dismisses it. The streams still
// get every byte at once, and the exit code stays what it was.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/quoting.h"

namespace pc {
namespace {

constexpr int STREAMS = 2;            // standard output (1) and error (2)
constexpr size_t KEPT_BYTES = 65536;  // more than any message window shows
constexpr int SHOWN_LINES = 60;
constexpr int TAB_STOP = 8;

// Lives for the whole process; the exit handler ends the copier before
// anything of it goes.
struct ConsoleCopy {
    int original[STREAMS] = {-1, -1};  // where the streams went when the program started
    int from[STREAMS] = {-1, -1};      // read ends of the pipes the streams now write into
    int stop[2] = {-1, -1};            // written by the exit handler: copy what is left, end
    std::thread copier;
    std::mutex lock;
    std::string text;  // what was written, both streams in arrival order
    DesktopWords words = nullptr;
} console;

void write_all(int fd, const char* bytes, ssize_t count)
{
    while (count > 0) {
        const ssize_t done = write(fd, bytes, static_cast<size_t>(count));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;  // a reader that left loses the rest, as without the copy
        bytes += done;
        count -= done;
    }
}

// Passes on what is in the pipe now; false once it is at its end.
bool pass_on(int stream)
{
    char bytes[4096];
    const ssize_t count = read(console.from[stream], bytes, sizeof bytes);
    if (count < 0) return errno == EINTR;
    if (count == 0) return false;
    write_all(console.original[stream], bytes, count);
    std::lock_guard<std::mutex> hold(console.lock);
    if (console.text.size() < KEPT_BYTES)
        console.text.append(bytes, std::min(static_cast<size_t>(count), KEPT_BYTES - console.text.size()));
    return true;
}

void copy_streams()
{
    bool open[STREAMS] = {true, true};
    for (;;) {
        pollfd wait[STREAMS + 1] = {
            {console.from[0], POLLIN, 0}, {console.from[1], POLLIN, 0}, {console.stop[0], POLLIN, 0}};
        for (int s = 0; s < STREAMS; ++s)
            if (!open[s]) wait[s].fd = -1;
        if (poll(wait, STREAMS + 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (wait[STREAMS].revents) break;
        for (int s = 0; s < STREAMS; ++s)
            if (open[s] && wait[s].revents) open[s] = pass_on(s);
    }
    // Everything written before the handler stopped the copy is in the
    // pipes; a child left behind that still holds them is not waited for.
    for (int s = 0; s < STREAMS; ++s) {
        fcntl(console.from[s], F_SETFL, fcntl(console.from[s], F_GETFL) | O_NONBLOCK);
        while (open[s] && pass_on(s)) {}
    }
}

}  // namespace

std::string message_window_text(const std::string& text)
{
    std::string out;
    int column = 0, lines = 0;
    size_t i = 0;
    while (i < text.size() && lines < SHOWN_LINES) {
        const size_t length = printable_length(text, i);
        if (text[i] == '\n') {
            out += '\n';
            column = 0;
            ++lines;
        } else if (text[i] == '\t') {
            do out += ' ';
            while (++column % TAB_STOP);
        } else if (length == 0) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
            out += escaped;
            column += 4;
        } else {
            out.append(text, i, length);
            ++column;
        }
        i += length ? length : 1;
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    out.erase(0, out.find_first_not_of('\n'));
    // Only what is left unshown makes the mark.
    if (text.find_first_not_of('\n', i) != std::string::npos) out += "\n...";
    return out;
}

namespace {

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where a line of more than `columns` characters is broken: after the last
// space within them, or at the edge when none is in their second half (a
// long name), so that the next line starts with the rest.
size_t break_at(const std::string& line, size_t columns)
{
    size_t at = 0, last_space = std::string::npos;
    for (size_t shown = 0; at < line.size() && shown < columns; ++shown) {
        if (line[at] == ' ' && shown >= columns / 2) last_space = at;
        do ++at;
        while (at < line.size() && continuation(line[at]));
    }
    if (at >= line.size()) return line.size();
    if (line[at] == ' ') return at;
    return last_space != std::string::npos ? last_space : at;
}

}  // namespace

std::vector<std::string> message_window_lines(const std::string& text, size_t columns, size_t rows)
{
    std::vector<std::string> lines;
    size_t start = 0;
    columns = std::max<size_t>(columns, 1);
    rows = std::max<size_t>(rows, 1);
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        for (;;) {
            const size_t cut = break_at(line, columns);
            lines.push_back(line.substr(0, cut));
            if (cut >= line.size()) break;
            line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
        }
        start = end + 1;
    }
    if (lines.size() > rows) {
        lines.resize(rows);
        lines.back() = "...";
    }
    return lines;
}

namespace {

// The last exit handler: the streams back as they were, then the window.
void show_console_text(int status, void*)
{
    std::fflush(stdout);
    std::fflush(stderr);
    for (int s = 0; s < STREAMS; ++s) dup2(console.original[s], s + 1);
    write_all(console.stop[1], "", 1);
    if (console.copier.joinable()) console.copier.join();
    const std::string words = console.text.empty() || !console.words ? std::string() : console.words(status);
    const std::string text = message_window_text(words.empty() ? console.text : words);
    if (text.empty()) return;
    const MessageKind kind = status == 0   ? MessageKind::information
                             : status == 2 ? MessageKind::warning
                                           : MessageKind::error;
    show_message_window("Morvane", text, kind);
}

}  // namespace

void explain_to_desktop(DesktopWords words) { console.words = words; }

// Without a copier the streams go on as they were: no window, as from a
// terminal.
void restore_streams()
{
    for (int s = 0; s < STREAMS; ++s)
        if (console.from[s] >= 0) dup2(console.original[s], s + 1);
}

void start_console_copy()
{
    for (int s = 0; s < STREAMS; ++s) {
        int ends[2];
        console.original[s] = fcntl(s + 1, F_DUPFD_CLOEXEC, 3);
        if (console.original[s] < 0 || pipe2(ends, O_CLOEXEC) != 0) return restore_streams();
        console.from[s] = ends[0];
        dup2(ends[1], s + 1);
        close(ends[1]);
    }
    if (pipe2(console.stop, O_CLOEXEC) != 0) return restore_streams();
    // Signals stay with the program's thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        console.copier = std::thread(copy_streams);
    } catch (const std::system_error&) {
        restore_streams();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (console.copier.joinable()) on_exit(show_console_text, nullptr);
}

}  // namespace pc
