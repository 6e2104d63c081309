// Child-process runner and scratch-file helpers for the end-to-end tests.

#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace support {

namespace {

// A PATH or HOME that the test process lacks is left out, not passed on as an empty value.
std::vector<std::string> child_environment(const Env& env)
{
    std::vector<std::string> vars;
    for (const char* name : {"PATH", "HOME"}) {
        if (const char* value = std::getenv(name)) vars.push_back(std::string(name) + "=" + value);
    }
    bool display_given = false;
    for (const auto& [name, value] : env) {
        if (name == "MORVANE_DISPLAY") display_given = true;
        vars.push_back(name + "=" + value);
    }
    // Added only when the caller named no display, so even an empty MORVANE_DISPLAY in `env` wins
    // over the default.
    if (!display_given) vars.push_back("MORVANE_DISPLAY=headless");
    return vars;
}

// The result points into the strings' own buffers, so `texts` must neither grow nor change while
// the pointers are in use.
std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> ptrs;
    for (auto& t : texts) ptrs.push_back(t.data());
    // execve finds the end of either list by this null pointer.
    ptrs.push_back(nullptr);
    return ptrs;
}

// Reads whatever is available on `fd` into `into`; false at end of stream.
bool drain(int fd, std::string& into)
{
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
        return true;
    }
    // An interrupted or momentarily empty read is not the end: true sends the caller back to poll.
    // Any other error counts as end of stream.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    return false;
}

}  // namespace

// `program` becomes argv[0], which both callers also hand to execve as the path. execve does not
// search PATH, so a bare name would be looked for in the child's current directory.
ChildCommand child_command(const std::vector<std::string>& args, const Env& env, const std::string& program)
{
    ChildCommand command;
    command.texts.push_back(program);
    command.texts.insert(command.texts.end(), args.begin(), args.end());
    command.vars = child_environment(env);
    // Pointers are taken only once both lists are complete, since a later push_back could move the
    // strings.
    command.argv = pointers_to(command.texts);
    command.envp = pointers_to(command.vars);
    return command;
}

RunResult run_program(const std::vector<std::string>& args, const Env& env, double timeout_seconds,
                      const std::string& cwd, const std::string& program)
{
    RunResult result;
    // Prepared before fork, so that the child has nothing left to allocate before execve.
    ChildCommand command = child_command(args, env, program);

    int out_pipe[2], err_pipe[2];
    // The close-on-exec flag keeps the pipes' original descriptors out of the program; the copies
    // dup2 makes on 1 and 2 do not inherit it and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        const int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) dup2(null_in, 0);
        // 126 means the directory could not be entered, 127 below that the program could not be
        // started; both arrive as exit_code. _exit skips the exit handlers and buffers inherited
        // from the test process.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(command.argv[0], command.argv.data(), command.envp.data());
        _exit(127);
    }
    // While the parent held a write end open, the pipes would never report end of stream and the
    // loop would run to its deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(timeout_seconds * 1000));
    bool out_open = true, err_open = true;
    // Both streams are served in one loop: reading one to its end first could leave the child
    // blocked on the other, full pipe.
    while (out_open || err_open) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        // POLLHUP counts too, because a closed pipe without data may report nothing else; drain
        // then reads 0 bytes and ends the stream.
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) out_open = drain(out_pipe[0], result.out);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) err_open = drain(err_pipe[0], result.err);
        if (!out_open) fds[0].fd = -1;
        if (!err_open) fds[1].fd = -1;
    }
    close(out_pipe[0]);
    close(err_pipe[0]);

    int status = 0;
    // Without the retry an interrupted wait would leave status at 0, which reads as exit code 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    if (result.timed_out) {
        ADD_FAILURE() << "the program did not end within " << timeout_seconds << " s";
    }
    return result;
}

// The source gives up both handles, so its destructor neither closes the pipe nor kills the child.
Child::Child(Child&& other) noexcept : pid(other.pid), err(other.err), text(std::move(other.text))
{
    other.pid = -1;
    other.err = -1;
}

Child::~Child()
{
    if (err >= 0) close(err);
    // The pid test matters: waitpid and kill give -1 a wider meaning than one process. With
    // WNOHANG, 0 means still running; a child that has ended is reaped by this same call.
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

Child start_child(const std::vector<std::string>& args, const Env& env, bool as_nobody, const std::string& program)
{
    Child child;
    ChildCommand command = child_command(args, env, program);
    // Looked up before fork, so that a missing user fails in the test process.
    const passwd* nobody = as_nobody ? getpwnam("nobody") : nullptr;
    if (as_nobody && !nobody) {
        ADD_FAILURE() << "no user nobody";
        return child;
    }
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return child;
    }
    fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
    child.pid = fork();
    if (child.pid == 0) {
        dup2(pipe_ends[1], 2);
        const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        // The order is forced: once setuid has given up root, the groups can no longer be changed.
        // If any step fails the program is not started.
        if (nobody && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0 ||
                       chdir("/") != 0))
            _exit(126);
        execve(command.argv[0], command.argv.data(), command.envp.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    child.err = pipe_ends[0];
    return child;
}

// `done` sees all text gathered since the start, including that of earlier calls, and is asked
// before any waiting.
bool read_until(Child& child, const std::function<bool(const std::string&)>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done(child.text)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd = {child.err, POLLIN, 0};
        // A timeout or interruption goes back to the top, where the time left is worked out again.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(child.err, buffer, sizeof buffer);
        if (n == 0) return done(child.text);
        if (n > 0) child.text.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

int finish(Child& child)
{
    // A condition that never holds reads to the end of the stream, or for 20 s; this also frees a
    // child blocked on the full pipe.
    read_until(child, [](const std::string&) { return false; });
    close(child.err);
    child.err = -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            child.pid = -1;
            ADD_FAILURE() << "the program did not end";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child is reaped, so its number may be reused; -1 keeps the destructor away from it.
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    // mkdtemp has replaced the X's in place, so the name is taken only now.
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) ADD_FAILURE() << "cannot write " << path;
}

void write_text(const std::string& path, const std::string& text)
{
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty result without failing the test.
std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path)
{
    const std::vector<uint8_t> bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// An empty text has no lines, while "a\n\nb" gives three, the middle one empty.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace support
