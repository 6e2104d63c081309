// Signals and standard streams a user's shell hands the viewer: a stop
// signal while it waits for its file (a FIFO nobody writes to yet, a writer
// that stalls), standard error or output a pipe whose reader left, and
// standard streams closed at the start.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/jpeg_edit.h"
#include "support/viewer.h"

using namespace support;

namespace {

// The process's state letter from /proc: 'S' while it sleeps in a wait.
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Until the child sleeps, seen a few times in a row: with its BIOS log in a
// file, the only wait it has is the one for its picture's bytes.
bool wait_until_asleep(pid_t pid)
{
    int asleep = 0;
    for (int i = 0; i < 4000 && asleep < 5; ++i) {
        asleep = process_state(pid) == 'S' ? asleep + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return asleep >= 5;
}

TEST(Signals, AStopSignalEndsAWaitForThePicture)
{
    const std::vector<uint8_t> photo = encode_jpeg(make_photo(64, 48, 5));
    struct Case {
        const char* name;
        long written;  // bytes a writer puts in and then keeps still; -1: no writer at all
        int sig;
        int exit_code;
        bool graphics;  // the wait came after graphics was entered
    };
    const Case cases[] = {
        {"no writer yet, SIGINT", -1, SIGINT, 1, false},
        {"no writer yet, SIGTERM", -1, SIGTERM, 1, false},
        {"no writer yet, SIGHUP", -1, SIGHUP, 1, false},
        {"a writer that writes nothing, SIGTERM", 0, SIGTERM, 1, false},
        {"a writer that stops within the first bytes, SIGINT", 100, SIGINT, 1, false},
        {"a writer that stops half-way, SIGHUP", static_cast<long>(photo.size() / 2), SIGHUP, 255, true},
        {"a writer that stops half-way, SIGINT", static_cast<long>(photo.size() / 2), SIGINT, 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string fifo = dir.file("picture.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int writer = -1;
        if (c.written >= 0) {
            // Read and write: the open does not wait, and the FIFO never ends.
            writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(write(writer, photo.data(), static_cast<size_t>(c.written)), c.written);
        }
        const std::string log = dir.file("bios.log");
        Child child = start_child({"-m112", fifo}, {{"MORVANE_CARD", write_test_card(dir)}, {"MORVANE_BIOS_LOG", log}});
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(wait_until_asleep(child.pid)) << "the program never waited";
        kill(child.pid, c.sig);
        const int code = finish(child);
        if (writer >= 0) close(writer);
        EXPECT_EQ(code, c.exit_code);
        EXPECT_EQ(child.text, "interrupted while reading " + fifo + "\n");
        const std::vector<std::string> lines = split_lines(read_text(log));
        const long graphics = find_line(lines, vbe_set_line(0x112));
        EXPECT_EQ(graphics >= 0, c.graphics);
        if (c.graphics) {
            EXPECT_GE(find_text_restore(lines, graphics), 0) << "text mode was not restored";
        }
    }
}

// ---- standard streams set up as a shell might leave them ----

enum class Stream { null_device, closed, pipe_without_reader };

struct Streams {
    Stream in = Stream::null_device;
    Stream out = Stream::null_device;
    Stream err = Stream::null_device;
};

// Runs the viewer with its standard streams as `streams` says; the exit
// code, or -1 when a signal ended it (then `signal` tells which).
int run_with_streams(const std::vector<std::string>& args, const Env& env, const Streams& streams, int& signal)
{
    ChildCommand command = child_command(args, env);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -2;
    close(ends[0]);  // nobody reads this pipe
    const pid_t pid = fork();
    if (pid == 0) {
        const Stream wanted[3] = {streams.in, streams.out, streams.err};
        const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = 0; fd < 3; ++fd) {
            if (wanted[fd] == Stream::null_device) dup2(null_fd, fd);
            if (wanted[fd] == Stream::pipe_without_reader) dup2(ends[1], fd);
        }
        for (int fd = 0; fd < 3; ++fd)
            if (wanted[fd] == Stream::closed) close(fd);
        // The test's own runner ignores nothing: the program must ignore
        // SIGPIPE itself.
        ::signal(SIGPIPE, SIG_DFL);
        execve(command.argv[0], command.argv.data(), command.envp.data());
        _exit(127);
    }
    close(ends[1]);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end";
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, ClosedOrBrokenStreamsChangeNeitherCodeNorFiles)
{
    const std::vector<uint8_t> warned = warned_picture(64, 200);
    ASSERT_EQ(reference_decode(warned).messages.size(), 1u);
    struct Case {
        const char* name;
        Streams streams;
        bool picture;  // else no arguments: the usage text on standard output
        int exit_code;
    };
    // clang-format off
    const Case cases[] = {
        {"standard error a pipe whose reader left", {Stream::null_device, Stream::null_device,
                                                     Stream::pipe_without_reader}, true, 2},
        {"standard output a pipe whose reader left, usage text",
         {Stream::null_device, Stream::pipe_without_reader, Stream::null_device}, false, 1},
        {"standard error closed", {Stream::null_device, Stream::null_device, Stream::closed}, true, 2},
        {"all three closed", {Stream::closed, Stream::closed, Stream::closed}, true, 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file("warned.jpg");
        write_file(file, warned);
        const std::string log = dir.file("bios.log");
        const std::string shots = dir.file("shots");
        int signal = 0;
        const int code =
            run_with_streams(c.picture ? std::vector<std::string>{"-m112", file} : std::vector<std::string>{},
                             {{"MORVANE_CARD", write_test_card(dir)},
                              {"MORVANE_BIOS_LOG", log},
                              {"MORVANE_SNAPSHOTS", shots},
                              {"MORVANE_KEYS", "9 q"}},
                             c.streams, signal);
        EXPECT_EQ(signal, 0) << strsignal(signal);
        EXPECT_EQ(code, c.exit_code);
        if (!c.picture) continue;
        // The held warning went to the closed stream, not into a file of the program's.
        const std::vector<std::string> lines = split_lines(read_text(log));
        for (const std::string& line : lines) EXPECT_TRUE(is_log_line(line)) << "in the BIOS log: " << line;
        EXPECT_GE(find_text_restore(lines, find_line(lines, vbe_set_line(0x112))), 0);
        EXPECT_EQ(count_lines(lines, "KEY "), 2);
        for (const char* name : {"/0001.png", "/0002.png", "/final.png"}) {
            const std::vector<uint8_t> png = read_bytes(shots + name);
            EXPECT_TRUE(png.size() > 8 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G') << name;
        }
    }
}

}  // namespace
