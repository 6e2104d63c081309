// What the machine around the program may withhold or get wrong: too little
// memory for the emulated PC, a BIOS log that is the picture or a FIFO nobody
// reads, a card whose mode numbers carry VBE's flag bits, too little
// conventional memory, a file name full of control bytes, a snapshot folder
// on a full disk. Each run must end with one clear line (or go on as it
// should), never hang, crash or write where it must not.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "support/card_file.h"
#include "support/viewer.h"

using namespace support;

namespace {

// How a case runs the viewer: its arguments and environment, and a shell
// line it runs under (resource limits, a private mount), or none.
struct Launch {
    // Options and picture only, without the program's own path: run_case puts the binary in front
    // when a shell line is used.
    std::vector<std::string> args;
    Env env;
    std::string shell;  // runs as sh -c; "$@" is the viewer's command line
};

// One row of the table. set_up fills a fresh directory and returns how to launch; check gets the
// same directory once the viewer has ended, so files in it are how the two usually pass things on.
// A null check means the exit code and standard error say it all.
struct Case {
    const char* name;
    std::function<Launch(const TempDir&)> set_up;
    int exit_code;
    // Matched as a whole with regex_match, so the closing newline belongs to the pattern and
    // literal dots and brackets are escaped. An empty pattern demands silence. Since `.` does not
    // match a newline, `.*` cannot hide a second line of output.
    std::string err;                            // a pattern for all of standard error
    std::function<void(const TempDir&)> check;  // what else must hold afterwards
    bool limits_address_space = false;          // which a sanitizer's shadow memory cannot live in
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Several cases compare the picture afterwards with a fresh encode_jpeg(make_photo(64, 48, 2)), so
// these numbers must stay in step with those checks.
std::string photo(const TempDir& dir)
{
    const std::string file = dir.file("photo.jpg");
    if (!std::filesystem::exists(file)) write_file(file, encode_jpeg(make_photo(64, 48, 2)));
    return file;
}

// Both ways share a limit of 20 seconds, which turns a hang into timed_out instead of a stuck
// test.
RunResult run_case(const Launch& setup)
{
    if (setup.shell.empty()) return run_program(setup.args, setup.env, 20.0);
    // After -c and its script, sh takes the next word as $0 and the rest as "$@". The extra "sh"
    // fills $0; without it the binary's path would land there and "$@" would begin with the
    // viewer's first argument.
    std::vector<std::string> args = {"-c", setup.shell, "sh", MORVANE_BINARY};
    args.insert(args.end(), setup.args.begin(), setup.args.end());
    return run_program(args, setup.env, 20.0, "", "/bin/sh");
}

TEST(Surroundings, EachEndsWithItsOwnLineOrRunsOn)
{
    int fifo_reader = -1;  // the reading end of a FIFO log, open while the viewer runs
    const Case cases[] = {
        {"no conventional memory for the video BIOS",
         [](const TempDir& dir) {
             return Launch{{photo(dir)}, {{"MORVANE_DOS_MEMORY", "0"}, {"MORVANE_KEYS", "q"}}, ""};
         },
         1,
         "morvane: MORVANE_DOS_MEMORY=0 is too little conventional memory: the video BIOS's info block alone takes 256 "
         "bytes\n",
         nullptr},
        {"snapshots into a folder that fills up: told once, numbered as written",
         [](const TempDir& dir) {
             // A disk of 300 KB: a tmpfs in a mount namespace of the run's own.
             const std::string shots = dir.file("shots");
             std::filesystem::create_directory(shots);
             // The tmpfs is mounted over shots and vanishes with its namespace, so the shell line
             // copies its contents here for the check to see. It saves the viewer's exit code in
             // rc first, because cp would replace $?. In the inner shell $0 is the shots folder
             // and "$@" is the viewer's command.
             std::filesystem::create_directory(shots + ".copy");
             write_file(dir.file("large.jpg"), encode_jpeg(make_photo(800, 600, 5)));
             return Launch{{"-m101", dir.file("large.jpg")},
                           {{"MORVANE_CARD", write_test_card(dir)},
                            {"MORVANE_SNAPSHOTS", shots},
                            {"MORVANE_KEYS", "right*150 q"}},
                           "exec unshare -rm /bin/sh -c 'mount -t tmpfs -o size=300k tmpfs \"$0\" || exit 99; \"$@\"; "
                           "rc=$?; cp -a \"$0\"/. \"$0\".copy/; exit $rc' " +
                               shots + " \"$@\""};
         },
         0, "morvane: cannot write snapshots into the folder .*/shots: No space left on device\n",
         [](const TempDir& dir) {
             std::vector<std::string> names;
             for (const auto& entry : std::filesystem::directory_iterator(dir.file("shots.copy")))
                 names.push_back(entry.path().filename().string());
             // A directory is listed in no fixed order. Four digits with leading zeros make the
             // order by name the order by number.
             std::sort(names.begin(), names.end());
             ASSERT_GE(names.size(), 2u);
             // The script holds 150 presses of right, so a count this low shows that writing
             // stopped on the way.
             ASSERT_LT(names.size(), 150u) << "the disk did not fill";
             for (size_t i = 0; i < names.size(); ++i) {
                 char expected[32];
                 // Index 0 must be 0001.png, index 1 0002.png and so on. Any other name in the
                 // folder, such as final.png or a leftover partial file, fails here too.
                 std::snprintf(expected, sizeof expected, "%04zu.png", i + 1);
                 EXPECT_EQ(names[i], expected) << "written snapshots must be numbered without gaps";
             }
             const RgbImage first = read_png(dir.file("shots.copy/0001.png"));
             EXPECT_EQ(first.width, 320u);
         }},
        {"a snapshot never replaces the picture",
         [](const TempDir& dir) {
             const std::string shots = dir.file("shots");
             std::filesystem::create_directory(shots);
             // The picture sits under the very name the first numbered snapshot would take. Its
             // content is JPEG in spite of the ending.
             write_file(shots + "/0001.png", encode_jpeg(make_photo(64, 48, 2)));
             return Launch{{shots + "/0001.png"}, {{"MORVANE_SNAPSHOTS", shots}, {"MORVANE_KEYS", "q"}}, ""};
         },
         0,
         "morvane: cannot write snapshots into the folder .*/shots: 0001\\.png is .*/shots/0001\\.png, which a "
         "snapshot would replace\n",
         [](const TempDir& dir) {
             EXPECT_EQ(read_bytes(dir.file("shots/0001.png")), encode_jpeg(make_photo(64, 48, 2)));
             // Only the clashing name is held back: the final screen is still written, and the run
             // still exits with 0.
             EXPECT_TRUE(std::filesystem::exists(dir.file("shots/final.png")));
         }},
        {"partial snapshots of runs that are gone are swept, others kept",
         [](const TempDir& dir) {
             const std::string shots = dir.file("shots");
             std::filesystem::create_directory(shots);
             // Gives a process number that was real but no longer runs. The child leaves through
             // _exit, so it runs none of the test program's exit handlers, and waitpid reaps it;
             // until then it would remain as a zombie whose number still counts as in use.
             const pid_t gone = fork();
             if (gone == 0) _exit(0);
             waitpid(gone, nullptr, 0);
             const std::string alive = std::to_string(getpid());
             const std::string dead = std::to_string(gone);
             // Two names should go: a numbered and a final partial file of the dead process. Three
             // should stay: one whose process, this test, is still running, one that is not named
             // like a snapshot, and one that is no partial file.
             for (const std::string& name :
                  std::vector<std::string>{".0007.png." + dead + ".part", ".final.png." + dead + ".part",
                                           ".0007.png." + alive + ".part", ".notes." + dead + ".part", "notes.txt"})
                 write_text(shots + "/" + name, "x");
             // The check is a separate lambda without captures, so the number reaches it through a
             // file.
             write_text(dir.file("gone"), std::to_string(gone));
             return Launch{{photo(dir)}, {{"MORVANE_SNAPSHOTS", shots}, {"MORVANE_KEYS", "q"}}, ""};
         },
         0, "",
         [](const TempDir& dir) {
             const std::string gone = read_text(dir.file("gone")), alive = std::to_string(getpid());
             const std::string shots = dir.file("shots") + "/";
             EXPECT_FALSE(std::filesystem::exists(shots + ".0007.png." + gone + ".part"));
             EXPECT_FALSE(std::filesystem::exists(shots + ".final.png." + gone + ".part"));
             EXPECT_TRUE(std::filesystem::exists(shots + ".0007.png." + alive + ".part")) << "a running writer's file";
             EXPECT_TRUE(std::filesystem::exists(shots + ".notes." + gone + ".part")) << "not a snapshot's";
             EXPECT_TRUE(std::filesystem::exists(shots + "notes.txt"));
             // The leftover .0007 files do not push the numbering on: this run still starts at
             // 0001.
             EXPECT_TRUE(std::filesystem::exists(shots + "0001.png"));
         }},
        {"a BIOS log that is the picture is refused, the picture untouched",
         [](const TempDir& dir) {
             // The log is named relative to the directory the shell changes into, the picture by
             // the path from photo(). The two strings differ, so comparing them as text would not
             // reveal that they are one file.
             return Launch{{photo(dir)},
                           {{"MORVANE_BIOS_LOG", "./photo.jpg"}, {"MORVANE_KEYS", "q"}},
                           "cd " + dir.path().string() + " && exec \"$@\""};
         },
         1, "morvane: cannot write the BIOS log \\./photo\\.jpg: it is .*/photo\\.jpg, which the log would overwrite\n",
         [](const TempDir& dir) { EXPECT_EQ(read_bytes(dir.file("photo.jpg")), encode_jpeg(make_photo(64, 48, 2))); }},
        {"a BIOS log that is the card file (a hard link) is refused",
         [](const TempDir& dir) {
             write_text(dir.file("test.card"), "mode 112 320x240 bpp=24\n");
             // A hard link is a second name for the same inode, so even fully resolved paths
             // differ here; only the file's identity shows that log and card are one.
             std::filesystem::create_hard_link(dir.file("test.card"), dir.file("log"));
             return Launch{{"-m112", photo(dir)},
                           {{"MORVANE_CARD", dir.file("test.card")},
                            {"MORVANE_BIOS_LOG", dir.file("log")},
                            {"MORVANE_KEYS", "q"}},
                           ""};
         },
         1, "morvane: cannot write the BIOS log .*/log: it is .*/test\\.card, which the log would overwrite\n",
         [](const TempDir& dir) { EXPECT_EQ(read_text(dir.file("test.card")), "mode 112 320x240 bpp=24\n"); }},
        {"a BIOS log FIFO nobody reads is refused at once",
         [](const TempDir& dir) {
             // Opening a FIFO for writing normally blocks until a reader comes. A viewer that
             // waited would run into the time limit and fail the timed_out check.
             mkfifo(dir.file("fifo").c_str(), 0600);
             return Launch{{photo(dir)}, {{"MORVANE_BIOS_LOG", dir.file("fifo")}, {"MORVANE_KEYS", "q"}}, ""};
         },
         1, "morvane: cannot write the BIOS log .*/fifo: it is a FIFO that nobody reads\n", nullptr},
        {"a BIOS log FIFO with a reader takes the log",
         [&](const TempDir& dir) {
             mkfifo(dir.file("fifo").c_str(), 0600);
             // Must be open before the viewer starts, or this would be the refused case above.
             // O_NONBLOCK lets the open return although no writer exists yet.
             fifo_reader = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
             return Launch{{photo(dir)}, {{"MORVANE_BIOS_LOG", dir.file("fifo")}, {"MORVANE_KEYS", "q"}}, ""};
         },
         0, "",
         [&](const TempDir&) {
             // Nobody drains the FIFO while the viewer runs, so the whole log has to fit in the
             // pipe's own buffer, by default 64 KB on Linux. It is picked up here in one read
             // after the viewer has ended.
             char text[65536];
             const ssize_t got = read(fifo_reader, text, sizeof text);
             // Closed ahead of the assertion, which leaves the lambda when it fails.
             close(fifo_reader);
             ASSERT_GT(got, 0);
             const std::vector<std::string> log = split_lines(std::string(text, static_cast<size_t>(got)));
             EXPECT_GE(find_line(log, "INT10 AX=4F02 BX=0112"), 0);
             // Text mode has to come back after the graphics mode was set, so its line must stand
             // later in the log.
             EXPECT_GT(find_text_restore(log), find_line(log, "INT10 AX=4F02 BX=0112"));
         }},
        {"an address space too small for the card's video memory",
         [](const TempDir& dir) {
             // ulimit -v counts in KB: 20000 less the card's 16384 leaves 3616 KB for the program,
             // its libraries and its stack.
             return Launch{{photo(dir)}, {{"MORVANE_KEYS", "q"}}, "ulimit -v 20000 && exec \"$@\""};
         },
         1, "morvane: the host has no room for the emulated PC's video memory \\(the card's 16384 KB\\)\n", nullptr,
         true},
        {"a card of 4 GB in an address space of 3 GB",
         [](const TempDir& dir) {
             // 4194240 KB is 65535 blocks of 64 KB, one block short of 4 GB. The limit of 3000000
             // KB leaves the program ample room to start, but not to map that much.
             write_text(dir.file("big.card"), "memory 4194240\nmode 112 640x480 bpp=24\n");
             return Launch{{photo(dir)},
                           {{"MORVANE_CARD", dir.file("big.card")}, {"MORVANE_KEYS", "q"}},
                           "ulimit -v 3000000 && exec \"$@\""};
         },
         1, "morvane: the host has no room for the emulated PC's video memory \\(the card's 4194240 KB\\)\n", nullptr,
         true},
        {"a file name with control bytes is shown escaped",
         [](const TempDir& dir) {
             // The file is never created, so the failing open puts its name into the message. The
             // escape byte must appear as the four characters \x1b and the newline as \x0a, which
             // also keeps the message on one line.
             return Launch{{dir.file("x\x1b[31mred\nX")}, {{"MORVANE_KEYS", "q"}}, ""};
         },
         1, "can't open .*/x\\\\x1b\\[31mred\\\\x0aX\n", nullptr},
        {"a card mode with the keep-memory bit is refused at its line",
         [](const TempDir& dir) {
             // 8112 is hexadecimal: mode 112 with bit 15 set. The two valid lines before it make
             // the expected position :3:, so the line count is tested as well.
             write_text(dir.file("flag.card"), "memory 4096\nmode 101 320x240 bpp=8\nmode 8112 320x240 bpp=24\n");
             return Launch{
                 {"-m8112", photo(dir)}, {{"MORVANE_CARD", dir.file("flag.card")}, {"MORVANE_KEYS", "q"}}, ""};
         },
         1, "morvane: .*/flag\\.card:3: mode number '8112' has VBE's flag bits set .*\n", nullptr},
        {"a card mode with the linear-frame-buffer bit is refused at its line",
         [](const TempDir& dir) {
             // Here bit 14 is set on mode 112, and the bad line is the first, hence :1: in the
             // message.
             write_text(dir.file("flag.card"), "mode 4112 320x240 bpp=24\n");
             return Launch{
                 {"-m4112", photo(dir)}, {{"MORVANE_CARD", dir.file("flag.card")}, {"MORVANE_KEYS", "q"}}, ""};
         },
         1, "morvane: .*/flag\\.card:1: mode number '4112' has VBE's flag bits set .*\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.limits_address_space && SANITIZED) continue;
        TempDir dir;
        const RunResult result = run_case(c.set_up(dir));
        // 99 comes from the shell line whose mount failed, so no case may use it as its expected
        // code. Moving on with continue keeps the remaining cases running, where GTEST_SKIP would
        // leave the whole test.
        if (result.exit_code == 99) {
            std::printf("%s: skipped, this host gives no private mount\n", c.name);
            continue;
        }
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
        // Runs while dir still exists; the directory object ends with this turn of the loop. A
        // failed ASSERT inside a check leaves only that lambda, so the next case still runs.
        if (c.check) c.check(dir);
    }
}

}  // namespace
