// Signals and standard streams a user's shell hands the viewer: a stop
// signal while it waits for its file (a FIFO nobody writes to yet, a writer
// that stalls), standard error or output a pipe whose reader left, and
// standard streams closed at the start.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The way out taken once and to its end: stop signals sent one after
// another from the first on, until the program has gone, while it leaves a
// 1920 x 1080 screen (its final snapshot takes a while to write). Every one
// after the first changes nothing: the exit code, the text mode back, the
// held message after it, and every snapshot on disk whole.
TEST(Signals, MoreStopSignalsWhileLeavingChangeNothing)
{
    const std::vector<uint8_t> warned = warned_picture(64, 48);
    const Decoded reference = reference_decode(warned);
    ASSERT_EQ(reference.messages.size(), 1u);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        const std::string file = dir.file("warned.jpg");
        write_file(file, warned);
        const std::string shots = dir.file("shots");
        Child child = start_child(
            {"-m12A", file},
            {{"MORVANE_BIOS_LOG", "/dev/stderr"}, {"MORVANE_SNAPSHOTS", shots}, {"MORVANE_KEYS", "x*3000"}});
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(
            read_until(child, [](const std::string& text) { return count_lines(split_lines(text), "KEY 120") >= 1; }));
        std::atomic<bool> gone{false};
        std::thread sender([&] {
            while (!gone) {
                kill(child.pid, sig);  // a zombie, once it has ended, takes it harmlessly
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        read_until(child, [](const std::string&) { return false; });  // to the end of the stream
        gone = true;
        sender.join();
        const int code = finish(child);
        EXPECT_EQ(code, 2) << "ended by a later signal";
        const std::vector<std::string> lines = split_lines(child.text);
        const long escape = find_line(lines, "KEY 27");
        ASSERT_GE(escape, 0);
        const long restore = find_text_restore(lines, escape);
        EXPECT_GE(restore, 0) << "text mode was not restored";
        EXPECT_GT(find_line(lines, reference.messages[0], restore), restore) << "the held message was lost";
        for (const auto& entry : std::filesystem::directory_iterator(shots)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "final.png" || (name.size() == 8 && name.substr(4) == ".png"))
                << "left behind: " << name;
            EXPECT_EQ(read_png(entry.path().string()).width, 1920u) << name << " is not whole";
        }
        EXPECT_EQ(read_png(shots + "/final.png").height, 1080u);
    }
}

// A stop signal ignored when the program starts (under nohup, a background
// job of a script) stays ignored: the viewer reads on; another one still
// leads it out.
TEST(Signals, AStopSignalIgnoredAtStartStaysIgnored)
{
    const std::vector<uint8_t> warned = warned_picture(64, 48);
    struct Case {
        const char* name;
        const char* trap;  // what the shell ignores before it starts the viewer
        int ignored;
        int stop;
    };
    const Case cases[] = {
        {"SIGHUP under nohup", "trap '' HUP", SIGHUP, SIGTERM},
        {"SIGINT in a background job", "trap '' INT", SIGINT, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file("warned.jpg");
        write_file(file, warned);
        Child child = start_child(
            {"-c", std::string(c.trap) + "; exec \"$0\" \"$@\"", MORVANE_BINARY, "-m112", file},
            {{"MORVANE_CARD", write_test_card(dir)}, {"MORVANE_BIOS_LOG", "/dev/stderr"}, {"MORVANE_KEYS", "x*100000"}},
            false, "/bin/sh");
        ASSERT_GT(child.pid, 0);
        const auto reads = [](const std::string& text) { return count_lines(split_lines(text), "KEY 120"); };
        ASSERT_TRUE(read_until(child, [&](const std::string& text) { return reads(text) >= 1; }));
        kill(child.pid, c.ignored);
        // Taken, the signal would end the reads within one.
        const long before = reads(child.text);
        EXPECT_TRUE(read_until(child, [&](const std::string& text) { return reads(text) >= before + 500; }))
            << "the ignored signal stopped the viewer";
        EXPECT_EQ(find_line(split_lines(child.text), "KEY 27"), -1);
        kill(child.pid, c.stop);
        EXPECT_EQ(finish(child), 2);
        EXPECT_GE(find_line(split_lines(child.text), "KEY 27"), 0);
    }
}

// The live processes (not yet reaped ones aside) of process group `group`.
std::vector<pid_t> live_members(pid_t group)
{
    std::vector<pid_t> members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        long parent = 0, pgrp = 0;
        if (rest >> state >> parent >> pgrp && pgrp == group && state != 'Z') members.push_back(std::stoi(name));
    }
    return members;
}

// With -u, a COMSPEC command that hangs (a shell waiting on a child of its
// own): a stop signal while it runs ends the command's whole process group,
// and the program goes its way out, text mode back. The command that hangs
// is "chev us" (the signal comes while graphics is entered) or "chev jp"
// (while the program leaves it), or both: then "chev jp", started after the
// signal, gets the grace from its start and is killed, not waited for.
TEST(Signals, AStopSignalEndsACommandThatHangs)
{
    const std::vector<uint8_t> photo = encode_jpeg(make_photo(64, 48, 5));
    struct Case {
        const char* name;
        const char* hangs;  // the chev argument whose command hangs
        int sig;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {"chev us hangs, SIGTERM", "us", SIGTERM, 255, "interrupted while reading "},
        {"chev jp hangs, SIGINT", "jp", SIGINT, 0, ""},
        {"chev jp hangs, a shell that ignores SIGTERM, SIGHUP", "jp", SIGHUP, 0, ""},
        {"both hang, SIGTERM", "", SIGTERM, 255, "interrupted while reading "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file("photo.jpg");
        write_file(file, photo);
        const std::string started = dir.file("hanging.pid");
        const std::string record = dir.file("commands.txt");
        const std::string shell = dir.file("hanging-shell.sh");
        const bool stubborn = std::string(c.name).find("ignores") != std::string::npos;
        write_text(shell, std::string("#!/bin/sh\n") + (stubborn ? "trap '' TERM\n" : "") +
                              "printf '%s\\n' \"$*\" >> '" + record + "'\n" + "case \"$2\" in 'chev " + c.hangs +
                              "'*) echo $$ > '" + started + ".tmp'; mv '" + started + ".tmp' '" + started +
                              "'; sleep 600; sleep 600;; esac\n");
        chmod(shell.c_str(), 0755);
        const std::string log = dir.file("bios.log");
        Child child = start_child({"-u", "-m112", file}, {{"MORVANE_CARD", write_test_card(dir)},
                                                          {"MORVANE_BIOS_LOG", log},
                                                          {"COMSPEC", shell},
                                                          {"MORVANE_KEYS", "q"}});
        ASSERT_GT(child.pid, 0);
        pid_t group = 0;
        for (int i = 0; i < 2000 && group == 0; ++i) {
            std::ifstream in(started);
            if (!(in >> group)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(group, 0) << "the command never ran";
        kill(child.pid, c.sig);
        const int code = finish(child);
        EXPECT_EQ(code, c.exit_code) << child.text;
        EXPECT_EQ(child.text, c.message[0] ? c.message + file + "\n" : "");
        EXPECT_EQ(read_text(record), "/c chev us /f >nul\n/c chev jp /f >nul\n");
        const std::vector<std::string> lines = split_lines(read_text(log));
        const long jp = find_line(lines, "EXEC chev jp");
        EXPECT_GE(find_text_restore(lines, find_line(lines, vbe_set_line(0x112))), 0) << "text mode was not restored";
        EXPECT_GE(find_text_restore(lines, jp), 0) << "the mode of before chev us was not set again";
        std::vector<pid_t> left;
        for (int i = 0; i < 1000 && !(left = live_members(group)).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(left.empty()) << left.size() << " processes of the command's group still run";
        for (const pid_t pid : left) kill(pid, SIGKILL);
        // The last command that hung, when it is another.
        pid_t last = 0;
        std::ifstream(started) >> last;
        if (last != group) {
            for (int i = 0; i < 1000 && !(left = live_members(last)).empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE(left.empty()) << left.size() << " processes of the last command's group still run";
            for (const pid_t pid : left) kill(pid, SIGKILL);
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
