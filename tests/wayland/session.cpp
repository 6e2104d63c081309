// The headless sway session as the tests see it: sway's layout tree (its
// JSON read here), grim's screenshots, the keyboard client.

#include "wayland/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xlib.h>  // last: its macros clash with GoogleTest's names

namespace wayland_test {
namespace {

// ---- enough of JSON for sway's tree ----

struct Json {
    // The kind tells which field holds the content: value for number and flag (1 or 0), string for
    // text, items for list, members for object. A fresh node is null, with each field empty or
    // zero.
    enum Kind { null, flag, number, text, list, object } kind = null;
    double value = 0;
    std::string string;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // The first match wins where a name occurs twice. The pointer leads into this node's own
    // members, so it is good only while the node lives unchanged.
    const Json* member(const std::string& name) const {
        for (const auto& [key, item] : members)
            if (key == name) return &item;
        return nullptr;
    }
    // A missing member, a null one and one of another kind all read as "", so callers need no
    // check of their own.
    std::string text_of(const std::string& name) const {
        const Json* item = member(name);
        return item && item->kind == text ? item->string : "";
    }
    // Fractions are cut toward zero, and 0 stands for a member that is missing or no number.
    int number_of(const std::string& name) const {
        const Json* item = member(name);
        return item && item->kind == number ? static_cast<int>(item->value) : 0;
    }
};

// A recursive descent over one text: at_ is the shared position that each method moves forward. A
// false return leaves the output partly filled, so it is to be dropped.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}
    bool read(Json& out) {
        space();
        // From here on at_ lies within the text, which the comparisons below rely on.
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') return read_object(out);
        if (c == '[') return read_list(out);
        if (c == '"') {
            out.kind = Json::text;
            return read_string(out.string);
        }
        if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
            out.kind = Json::flag;
            out.value = c == 't';
            at_ += c == 't' ? 4 : 5;
            return true;
        }
        // The kind is not set here: out comes in as a fresh node, which is null already.
        if (text_.compare(at_, 4, "null") == 0) {
            at_ += 4;
            return true;
        }
        char* end = nullptr;
        out.kind = Json::number;
        out.value = std::strtod(text_.c_str() + at_, &end);
        // strtod that consumes nothing means that no value starts here, which is how stray
        // characters are refused.
        if (end == text_.c_str() + at_) return false;
        at_ = static_cast<size_t>(end - text_.c_str());
        return true;
    }

private:
    void space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    // Skips blanks first, so separators and closing brackets may have blanks before them; without
    // a match only the blanks are consumed.
    bool take(char c) {
        space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Expects at_ on the opening quote, which both callers have checked. Blanks inside the string
    // are kept, as the loop does not go through space().
    bool read_string(std::string& out) {
        ++at_;  // the opening quote
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\' && at_ < text_.size()) {
                c = text_[at_++];
                // An escaped quote, backslash or slash stands for itself, so it passes through
                // unchanged.
                if (c == 'n') c = '\n';
                else if (c == 't') c = '\t';
                else if (c == 'u') {  // kept as '?': no title the tests read has one
                    at_ += 4;
                    c = '?';
                }
            }
            out += c;
        }
        return take('"');
    }
    bool read_list(Json& out) {
        out.kind = Json::list;
        ++at_;
        // The empty list is taken here, since the loop below demands a value first.
        if (take(']')) return true;
        do {
            // The item is added first and then read in place. The reference stays good during the
            // nested read, which grows only the item's own vectors.
            out.items.emplace_back();
            if (!read(out.items.back())) return false;
        } while (take(','));
        return take(']');
    }
    bool read_object(Json& out) {
        out.kind = Json::object;
        ++at_;
        if (take('}')) return true;
        do {
            space();
            std::string key;
            // The order matters: the bounds check guards the index, and the quote must be seen
            // before read_string steps over it.
            if (at_ >= text_.size() || text_[at_] != '"' || !read_string(key) || !take(':')) return false;
            out.members.emplace_back(key, Json{});
            if (!read(out.members.back().second)) return false;
        } while (take(','));
        return take('}');
    }

    // A reference, not a copy: the text must outlive the reader, as the local in read_tree does.
    const std::string& text_;
    size_t at_ = 0;
};

// Asks sway anew at each call, so the tree is a picture of one moment. With swaymsg's errors
// discarded, a failure shows as empty or unreadable output, and both give false.
bool read_tree(Json& tree) {
    const std::string text = command_output("swaymsg -r -t get_tree 2>/dev/null");
    return !text.empty() && Reader(text).read(tree);
}

// A node without the named rectangle gives all zeros.
Rect rect_of(const Json& node, const char* name) {
    Rect r;
    if (const Json* item = node.member(name)) {
        r.x = item->number_of("x");
        r.y = item->number_of("y");
        r.width = item->number_of("width");
        r.height = item->number_of("height");
    }
    return r;
}

// Depth first, the node itself before its children and tiled children before floating ones. A
// matching title alone is not enough: the node must also have a "shell" member. The result points
// into the tree passed in, which must outlive it.
const Json* find_named(const Json& node) {
    if (node.text_of("name").rfind("Morvane", 0) == 0 && node.member("shell")) return &node;
    for (const char* children : {"nodes", "floating_nodes"})
        if (const Json* list = node.member(children))
            for (const Json& child : list->items)
                if (const Json* found = find_named(child)) return found;
    return nullptr;
}

}  // namespace

// The command's exit status is dropped, so an empty result can mean failure as well as silence.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string staged(const char* name, const char* built) {
    const char* dir = std::getenv("MORVANE_STAGED_DIR");
    if (!dir) return built;
    const std::string path = std::string(dir) + "/" + name;
    return access(path.c_str(), X_OK) == 0 ? path : built;
}

// Only looks whether the variables are set; nothing is connected to here.
bool session_running() { return std::getenv("WAYLAND_DISPLAY") && std::getenv("SWAYSOCK") && std::getenv("DISPLAY"); }

bool keep_xwayland_running() {
    // Being static, the connection is opened at the first call and held until the process ends;
    // later calls repeat the first result, even a failed one.
    static ::Display* const display = XOpenDisplay(nullptr);
    return display != nullptr;
}

// The root node's rectangle, which spans the one output. All zeros when the tree cannot be read,
// so callers can test the width.
Rect output_rect() {
    Json tree;
    return read_tree(tree) ? rect_of(tree, "rect") : Rect{};
}

// The strings and rectangles are copied out, since the node dies with the local tree. Whatever
// fails before a window is met leaves found false.
View find_viewer() {
    View view;
    Json tree;
    if (!read_tree(tree)) return view;
    const Json* node = find_named(tree);
    if (!node) return view;
    view.found = true;
    view.shell = node->text_of("shell");
    view.app_id = node->text_of("app_id");
    view.title = node->text_of("name");
    // `rect` is the container with its border; the window lies in it at
    // `window_rect`; a floating window's title bar is `deco_rect`, on the
    // output (a tiled one's lies inside `rect`).
    const Rect container = rect_of(*node, "rect");
    const Rect window = rect_of(*node, "window_rect");
    const Rect title = rect_of(*node, "deco_rect");
    // window_rect counts from the container's corner: a container at 100,100 with a window at 2,3
    // puts the pixels at 102,103 on the output.
    view.inside = {container.x + window.x, container.y + window.y, window.width, window.height};
    view.frame = container;
    // Only a title bar that starts above the container widens the frame. With the container at y
    // 100 and the bar at y 76, the frame starts at 76 and is 24 taller, so its lower edge stays
    // put.
    if (title.height > 0 && title.y < container.y) {
        view.frame.height += container.y - title.y;
        view.frame.y = title.y;
    }
    return view;
}

support::RgbImage capture(const Rect& rect, const std::string& png_path) {
    char geometry[64];
    // The form grim takes, such as "10,20 640x480".
    std::snprintf(geometry, sizeof geometry, "%d,%d %dx%d", rect.x, rect.y, rect.width, rect.height);
    const std::string command = "grim -g '" + std::string(geometry) + "' '" + png_path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return support::read_png(png_path);
}

// Starts the client with its standard input and output on two pipes. Any failure leaves ready_
// false, which callers check before sending keys.
Keyboard::Keyboard() {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other programs the tests start; a stray copy of the
    // write end would keep the client from seeing the end of its input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    const std::string program = staged("wayland_keyboard", WAYLAND_KEYBOARD);
    pid_ = fork();
    if (pid_ == 0) {
        // The copies made by dup2 do not carry close-on-exec, so they survive execl while the four
        // originals close.
        dup2(in[0], 0);
        dup2(out[1], 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves out the exit handlers and buffered output
        // that the child inherited from the test process.
        _exit(127);
    }
    // With the child's ends closed here, a client that dies shows as end of file on from_ instead
    // of a wait for the timeout.
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // Writing to a client that has ended then fails in command() rather than killing the test
    // process.
    signal(SIGPIPE, SIG_IGN);
    ready_ = command("");  // its first answer: the keyboard is there
    // The compositor hands a new keyboard's keymap to the window with the
    // focus at its first key, which that window then misses: a Shift
    // before any window makes it the seat's keyboard.
    ready_ = ready_ && tap(42);
}

Keyboard::~Keyboard() {
    // Closing its input already ends the client's command loop; the signal covers one that is
    // stuck, and waitpid reaps it so that no zombie stays.
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Strictly one answer for each line sent. An empty line sends nothing and only waits, which fits
// the "ok" the client gives unasked at its start.
bool Keyboard::command(const std::string& line) {
    if (!line.empty()) {
        const std::string text = line + "\n";
        if (write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    }
    // "ok\n", within 10 s.
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        pollfd fd = {from_, POLLIN, 0};
        if (poll(&fd, 1, 10000) <= 0) return false;
        char c = 0;
        // One byte at a time, so that nothing after the newline is consumed.
        if (read(from_, &c, 1) != 1) return false;
        answer += c;
    }
    return answer == "ok\n";
}

bool Keyboard::down(unsigned code) { return command("down " + std::to_string(code)); }
bool Keyboard::up(unsigned code) { return command("up " + std::to_string(code)); }
bool Keyboard::tap(unsigned code) { return command("tap " + std::to_string(code)); }

// HOLD is a bit above the key codes: HOLD + 42 followed by 30 becomes down 42, tap 30, up 42. The
// first failed command stops the sequence.
bool Keyboard::type(const std::initializer_list<unsigned>& codes) {
    unsigned held = 0;
    for (const unsigned code : codes) {
        if (code & HOLD) {
            held = code & ~HOLD;
            if (!down(held)) return false;
            continue;
        }
        if (!tap(code)) return false;
        if (held && !up(held)) return false;
        held = 0;
    }
    return true;
}

}  // namespace wayland_test
