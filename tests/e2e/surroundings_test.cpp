// What the machine around the program may withhold or get wrong: too little
// memory for the emulated PC, a BIOS log that is the picture or a FIFO nobody
// reads, a card whose mode numbers carry VBE's flag bits, too little
// conventional memory, a file name full of control bytes, a snapshot folder
// on a full disk. Each run must end with one clear line (or go on as it
// should), never hang, crash or write where it must not.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::vector<std::string> args;
    Env env;
    std::string shell;  // runs as sh -c; "$@" is the viewer's command line
};

struct Case {
    const char* name;
    std::function<Launch(const TempDir&)> set_up;
    int exit_code;
    std::string err;                            // a pattern for all of standard error
    std::function<void(const TempDir&)> check;  // what else must hold afterwards
};

std::string photo(const TempDir& dir)
{
    const std::string file = dir.file("photo.jpg");
    if (!std::filesystem::exists(file)) write_file(file, encode_jpeg(make_photo(64, 48, 2)));
    return file;
}

RunResult run_case(const Launch& setup)
{
    if (setup.shell.empty()) return run_program(setup.args, setup.env, 20.0);
    std::vector<std::string> args = {"-c", setup.shell, "sh", MORVANE_BINARY};
    args.insert(args.end(), setup.args.begin(), setup.args.end());
    return run_program(args, setup.env, 20.0, "", "/bin/sh");
}

TEST(Surroundings, EachEndsWithItsOwnLineOrRunsOn)
{
    const Case cases[] = {
        {"a file name with control bytes is shown escaped",
         [](const TempDir& dir) {
             return Launch{{dir.file("x\x1b[31mred\nX")}, {{"MORVANE_KEYS", "q"}}, ""};
         },
         1, "can't open .*/x\\\\x1b\\[31mred\\\\x0aX\n", nullptr},
        {"a card mode with the keep-memory bit is refused at its line",
         [](const TempDir& dir) {
             write_text(dir.file("flag.card"), "memory 4096\nmode 101 320x240 bpp=8\nmode 8112 320x240 bpp=24\n");
             return Launch{
                 {"-m8112", photo(dir)}, {{"MORVANE_CARD", dir.file("flag.card")}, {"MORVANE_KEYS", "q"}}, ""};
         },
         1, "morvane: .*/flag\\.card:3: mode number '8112' has VBE's flag bits set .*\n", nullptr},
        {"a card mode with the linear-frame-buffer bit is refused at its line",
         [](const TempDir& dir) {
             write_text(dir.file("flag.card"), "mode 4112 320x240 bpp=24\n");
             return Launch{
                 {"-m4112", photo(dir)}, {{"MORVANE_CARD", dir.file("flag.card")}, {"MORVANE_KEYS", "q"}}, ""};
         },
         1, "morvane: .*/flag\\.card:1: mode number '4112' has VBE's flag bits set .*\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const RunResult result = run_case(c.set_up(dir));
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
        if (c.check) c.check(dir);
    }
}

}  // namespace
