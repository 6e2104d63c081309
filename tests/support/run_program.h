// Running the viewer binary as a user would, and the scratch files a test
// needs around it: a clean environment, captured output streams, a time limit
// and a temporary directory that goes away with the test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct RunResult {
    int exit_code = -1;  // the process's exit status, or -1 when a signal ended it
    int signal = 0;      // the signal that ended it, or 0
    bool timed_out = false;
    std::string out;  // everything written to stdout
    std::string err;  // everything written to stderr
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs `program` (MORVANE_BINARY unless given) with `args` (argv[1]...) in
// `cwd` (the current directory when empty). The child sees only PATH, HOME and `env`
// (MORVANE_DISPLAY=headless unless `env` names it); nothing else of the test's
// environment leaks in. After `timeout_seconds` the child is killed and the
// test fails.
RunResult run_program(const std::vector<std::string>& args, const Env& env = {}, double timeout_seconds = 30.0,
                      const std::string& cwd = "", const std::string& program = MORVANE_BINARY);

// The command line and environment that run_program gives the viewer, ready
// for execve, for a test that sets up the child's streams itself. The
// pointers point into the texts, which live as long as the record.
struct ChildCommand {
    std::vector<std::string> texts;
    std::vector<std::string> vars;
    std::vector<char*> argv;
    std::vector<char*> envp;
};
ChildCommand child_command(const std::vector<std::string>& args, const Env& env,
                           const std::string& program = MORVANE_BINARY);

// The viewer left running, for a test that reads its standard error while it
// runs, signals it, or starts it as another user. On destruction a child
// still running is killed.
struct Child {
    int pid = -1;
    int err = -1;      // read end of the child's standard error
    std::string text;  // standard error read so far

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept;
    ~Child();
};

// Starts `program` with `args` and the environment run_program gives,
// stdout to /dev/null, stderr to a pipe of one page, so that a child that
// writes more than that waits until the test reads. With `as_nobody` the
// child drops root's rights first and runs from "/".
Child start_child(const std::vector<std::string>& args, const Env& env, bool as_nobody = false,
                  const std::string& program = MORVANE_BINARY);
// Reads standard error until `done` holds for what was read, the stream
// ends, or 20 s have passed; true when `done` holds.
bool read_until(Child& child, const std::function<bool(const std::string&)>& done);
// Reads to the end and waits for the child; the exit code, or -1 when a
// signal ended it (or it had to be killed).
int finish(Child& child);

// A fresh directory under the system's temporary area, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the directory, as text for command lines.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
std::vector<uint8_t> read_bytes(const std::string& path);
std::string read_text(const std::string& path);

// The lines of a text, without their line ends (a last line without one counts too).
std::vector<std::string> split_lines(const std::string& text);

}  // namespace support
