// The edges of the emulated PC's memory and of the viewer's surroundings:
// messages about memory failures at every small memory limit, the decoder's
// message with the heap full, a key script that stands for millions of keys,
// and a snapshot folder that cannot be written.

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/jpeg_edit.h"
#include "support/viewer.h"

using namespace support;

namespace {

// Every limit from none at all to 60 KB in steps of 97 bytes: each run fails
// somewhere in start-up (the store alone needs 1 MB), and each must say so.
// The runs go four at a time; each is checked afterwards.
TEST(MemoryEdges, EveryMemoryFailureIsReported)
{
    TempDir dir;
    const std::string file = dir.file("large.jpg");
    write_file(file, encode_jpeg(make_photo(700, 520, 4)));
    std::vector<uint32_t> limits;
    for (uint32_t limit = 0; limit <= 60 * 1024; limit += 97) limits.push_back(limit);
    std::vector<RunResult> runs(limits.size());
    std::vector<std::thread> runners;
    constexpr size_t RUNNERS = 4;
    for (size_t r = 0; r < RUNNERS; ++r)
        runners.emplace_back([&, r] {
            for (size_t i = r; i < limits.size(); i += RUNNERS)
                runs[i] = run_program({"-!", "-m112", file}, {{"MORVANE_MEMORY", std::to_string(limits[i])}});
        });
    for (std::thread& runner : runners) runner.join();
    int failures = 0;
    for (size_t i = 0; i < limits.size(); ++i) {
        const RunResult& run = runs[i];
        if (run.exit_code == 0) continue;
        ++failures;
        SCOPED_TRACE(testing::Message() << "MORVANE_MEMORY=" << limits[i] << ", exit code " << run.exit_code);
        EXPECT_TRUE(run.exit_code == 1 || run.exit_code == 255);
        const std::vector<std::string> lines = split_lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << "'" << run.err << "'";
        EXPECT_EQ(lines[0].rfind("Insufficient memory (case ", 0), 0u) << lines[0];
    }
    EXPECT_GT(failures, 600) << "the limits did not bite";
}

// A progressive photo whose second scan names a component the frame does
// not have: the early view is drawn, then reading on is a fatal error.
std::vector<uint8_t> bad_second_scan(uint32_t width, uint32_t height)
{
    EncodeOptions progressive;
    progressive.progressive = true;
    std::vector<uint8_t> jpeg = encode_jpeg(make_photo(width, height, 7), progressive);
    int scans = 0;
    for (size_t i = 0; i + 5 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && ++scans == 2) {
            jpeg[i + 5] = 0x77;  // the scan's first component selector
            return jpeg;
        }
    ADD_FAILURE() << "no second scan";
    return jpeg;
}

// The smallest memory limit from which the run gets through all its
// allocations (no "Insufficient memory" told): there the heap is as full as
// it gets when the decoder speaks.
uint32_t smallest_sufficient_memory(const std::vector<std::string>& args)
{
    const auto sufficient = [&](uint32_t limit) {
        const RunResult run = run_program(args, {{"MORVANE_MEMORY", std::to_string(limit)}});
        return run.exit_code != 1 && run.err.find("Insufficient memory") == std::string::npos;
    };
    uint32_t low = 0, high = 64u << 20;  // not sufficient at `low`, sufficient at `high`
    EXPECT_TRUE(sufficient(high));
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        (sufficient(middle) ? high : low) = middle;
    }
    return high;
}

// The decoder's first message comes when the store and the decoder's own
// buffers may have taken every byte; it is printed all the same, with no
// room for its copy at all and at the tightest memory limit the run needs.
TEST(MemoryEdges, TheDecodersMessageSurvivesAFullHeap)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> whole = encode_jpeg(make_photo(160, 120, 8));
    const Case cases[] = {
        {"a truncated file's warning", cut_at(whole, whole.size() * 3 / 5)},
        {"a fatal error after the early view", bad_second_scan(160, 120)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded reference = reference_decode(c.bytes);
        ASSERT_EQ(reference.messages.size(), 1u);
        const int exit_code = reference.fatal.empty() ? 2 : 255;
        TempDir dir;
        const std::string file = dir.file("photo.jpg");
        write_file(file, c.bytes);
        const std::vector<std::string> args = {"-!", "-m112", file};
        const uint32_t tightest = smallest_sufficient_memory(args);
        const Env envs[] = {{{"MORVANE_FAIL_ALLOC", "message"}}, {{"MORVANE_MEMORY", std::to_string(tightest)}}};
        for (const Env& env : envs) {
            SCOPED_TRACE(env[0].first + "=" + env[0].second);
            const RunResult run = run_program(args, env);
            EXPECT_EQ(run.exit_code, exit_code);
            EXPECT_EQ(run.err, reference.messages[0] + "\n");
        }
    }
}

// The peak resident size of one run, with the program's streams on /dev/null.
struct Peak {
    int exit_code = -1;
    long kilobytes = 0;
};

Peak run_for_peak(const std::vector<std::string>& args, const Env& env)
{
    ChildCommand command = child_command(args, env);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
        execve(command.argv[0], command.argv.data(), command.envp.data());
        _exit(127);
    }
    Peak peak;
    int status = 0;
    rusage usage = {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            ADD_FAILURE() << "the program did not end";
            return peak;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peak.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    peak.kilobytes = usage.ru_maxrss;
    return peak;
}

// Ten million keys in 100 bytes of script cost no more than a short one;
// the keys still come one a read, and the first q ends the viewer.
TEST(MemoryEdges, AKeyScriptCostsWhatItsTextCosts)
{
    TempDir dir;
    const std::string file = dir.file("small.jpg");
    write_file(file, encode_jpeg(make_photo(48, 32, 2)));
    std::string many = "x*3 q";
    for (int i = 0; i < 10; ++i) many += " a*1000000";
    const std::string log = dir.file("bios.log");
    const Env card = {{"MORVANE_CARD", write_test_card(dir)}, {"MORVANE_BIOS_LOG", log}};
    Env env = card;
    env.emplace_back("MORVANE_KEYS", "x*3 q");
    const Peak short_script = run_for_peak({"-m112", file}, env);
    env = card;
    env.emplace_back("MORVANE_KEYS", many);
    const Peak long_script = run_for_peak({"-m112", file}, env);
    EXPECT_EQ(short_script.exit_code, 0);
    EXPECT_EQ(long_script.exit_code, 0);
    EXPECT_LT(long_script.kilobytes, short_script.kilobytes + 32 * 1024)
        << "peak " << long_script.kilobytes << " KB against " << short_script.kilobytes << " KB";
    const std::vector<std::string> lines = split_lines(read_text(log));
    EXPECT_EQ(count_lines(lines, "KEY "), 4);
    EXPECT_EQ(count_lines(lines, "KEY 120"), 3);
    EXPECT_EQ(find_line(lines, "KEY 113"), find_line(lines, "KEY 120", find_line(lines, "KEY 120") + 2) + 1);
}

// A folder for the snapshots that cannot be made or written is refused
// before the program starts, with the reason, as a BIOS log that cannot be
// opened is.
TEST(MemoryEdges, AnUnwritableSnapshotFolderIsRefused)
{
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string card = write_test_card(dir);
    chmod(card.c_str(), 0644);
    const std::string file = dir.file("photo.jpg");
    write_file(file, encode_jpeg(make_photo(32, 24, 1)));
    chmod(file.c_str(), 0644);
    const std::string plain = dir.file("plain-file");
    write_text(plain, "not a folder");
    const std::string read_only = dir.file("read-only");
    std::filesystem::create_directory(read_only);
    chmod(read_only.c_str(), 0555);
    // Root writes into any folder: a user without rights tries that one.
    const bool as_nobody = geteuid() == 0;
    if (as_nobody && !getpwnam("nobody")) GTEST_SKIP() << "root, and no other user to be";
    const std::string program = as_nobody ? dir.file("morvane") : std::string(MORVANE_BINARY);
    if (as_nobody) {
        std::filesystem::copy_file(MORVANE_BINARY, program);
        chmod(program.c_str(), 0755);
    }
    struct Case {
        const char* name;
        std::string folder;
        bool other_user;
        const char* reason;  // the system's word, told with the folder
    };
    const Case cases[] = {
        {"a file of that name", plain, false, "Not a directory"},
        {"inside a file", plain + "/shots", false, "Not a directory"},
        {"a folder without the right to write", read_only, as_nobody, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child = start_child({"-m112", file},
                                  {{"MORVANE_CARD", card}, {"MORVANE_SNAPSHOTS", c.folder}, {"MORVANE_KEYS", "q"}},
                                  c.other_user, c.other_user ? program : std::string(MORVANE_BINARY));
        const int code = finish(child);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(child.text, "morvane: cannot write snapshots into the folder " + c.folder + ": " + c.reason + "\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(read_only)) << "a file was left in the folder";
}

// Conventional memory too short for the palette's block: the picture is
// drawn in the colours the DAC held, and the user is told so once at exit,
// the exit code being what it would have been.
TEST(MemoryEdges, APaletteThatCannotBeLoadedIsToldOnce)
{
    const char* const told = "Cannot load the palette: not enough conventional memory; the colours shown were wrong";
    const std::vector<uint8_t> warned = warned_picture(64, 120);
    const std::string warning = reference_decode(warned).messages.at(0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* dos_memory;
        int exit_code;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"a photo, fitted and turned", encode_jpeg(make_photo(80, 60, 6)), "1024", 0, {told}},
        // Read whole before its first row: the warning comes first.
        {"a picture with a warning", warned, "1024", 2, {warning, told}},
        {"memory enough", encode_jpeg(make_photo(80, 60, 6)), "524288", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file("photo.jpg");
        write_file(file, c.bytes);
        const ViewerRun run = run_viewer(
            dir, {"-m101", file},
            {{"MORVANE_CARD", write_test_card(dir)}, {"MORVANE_DOS_MEMORY", c.dos_memory}, {"MORVANE_KEYS", "r 9 q"}});
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        EXPECT_EQ(split_lines(run.result.err), c.messages);
    }
}

}  // namespace
