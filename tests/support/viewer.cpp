// Running the viewer with its BIOS log and snapshots, and reading both back.

#include "support/viewer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/card_file.h"

namespace support {

// Starts the viewer with environment variables that name a log file and a snapshot directory, then
// reads both back into a ViewerRun. view_stream feeds a picture through a pipe and then goes
// through run_viewer, so both kinds of run are collected in the same way. The line helpers search
// the log by prefix. The mode helpers describe the card that write_test_card writes, so test_mode
// and the card's mode lines have to agree.
ViewerRun run_viewer(const TempDir& dir, const std::vector<std::string>& args, Env env, double timeout_seconds)
{
    ViewerRun run;
    const std::string log_path = dir.file("bios.log");
    const std::string snap_dir = dir.file("snapshots");
    // Leftovers of an earlier run in the same directory go first; otherwise an old final.png or a
    // higher-numbered snapshot would be taken for this run's.
    std::filesystem::remove(log_path);
    std::filesystem::remove_all(snap_dir);
    std::filesystem::create_directory(snap_dir);
    env.emplace_back("MORVANE_BIOS_LOG", log_path);
    env.emplace_back("MORVANE_SNAPSHOTS", snap_dir);
    run.result = run_program(args, env, timeout_seconds, dir.path().string());
    run.log = split_lines(read_text(log_path));
    const std::string final_path = snap_dir + "/final.png";
    run.has_final = std::filesystem::exists(final_path);
    if (run.has_final) run.final_screen = read_png(final_path);
    // Numbering starts at 0001 and the loop ends at the first gap, so a snapshot after a missing
    // number is not collected.
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%04d.png", i);
        if (!std::filesystem::exists(snap_dir + name)) break;
        run.snapshots.push_back(snap_dir + name);
    }
    return run;
}

ViewerRun view_stream(const TempDir& dir, const std::vector<uint8_t>& jpeg, std::vector<std::string> args,
                      const std::string& keys, Env env)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    // The whole picture is written before there is a reader, so a pipe smaller than the picture
    // would block the write for ever. The request is for 1 MiB, and fcntl returns the capacity
    // really set, which is what the picture's size is compared with.
    const int room = fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    if (room < 0 || jpeg.size() > static_cast<size_t>(room)) {
        ADD_FAILURE() << "the pipe cannot hold " << jpeg.size() << " bytes";
        close(ends[0]);
        close(ends[1]);
        return {};
    }
    const ssize_t put = write(ends[1], jpeg.data(), jpeg.size());
    // Once the writing end is closed, the reader meets end of file after the last byte instead of
    // waiting for more.
    close(ends[1]);
    EXPECT_EQ(put, static_cast<ssize_t>(jpeg.size()));
    fcntl(ends[0], F_SETFD, 0);  // the viewer reads it as /dev/fd/N
    args.push_back("/dev/fd/" + std::to_string(ends[0]));
    if (!keys.empty()) env.emplace_back("MORVANE_KEYS", keys);
    ViewerRun run = run_viewer(dir, args, env);
    close(ends[0]);
    return run;
}

long find_line(const std::vector<std::string>& lines, const std::string& prefix, long from)
{
    // A negative `from` means the start, and one past the end finds nothing. rfind with position 0
    // tests only the beginning of the line.
    for (long i = from < 0 ? 0 : from; i < static_cast<long>(lines.size()); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return -1;
}

long count_lines(const std::vector<std::string>& lines, const std::string& prefix)
{
    long n = 0;
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

bool any_video_call(const std::vector<std::string>& log)
{
    return find_line(log, "INT10") >= 0 || find_line(log, "RMINT10") >= 0;
}

std::string vbe_set_line(unsigned mode)
{
    char text[40];
    // Four upper-case digits, so mode 0x112 gives "INT10 AX=4F02 BX=0112". Log lines go on with CX
    // and DX, so this serves as a prefix, not as a whole line.
    std::snprintf(text, sizeof text, "INT10 AX=4F02 BX=%04X", mode);
    return text;
}

long find_text_restore(const std::vector<std::string>& log, long from)
{
    // A VBE set of mode 3 without the VGA set on the very next line is passed over, and the search
    // resumes one line further on.
    for (long i = find_line(log, vbe_set_line(3), from); i >= 0; i = find_line(log, vbe_set_line(3), i + 1)) {
        if (i + 1 < static_cast<long>(log.size()) && log[i + 1].rfind("INT10 AX=0003", 0) == 0) return i;
    }
    return -1;
}

bool is_log_line(const std::string& line)
{
    // The space after each name is part of the match, so a message that begins with a longer word,
    // such as "KEYS", is not taken for a log line.
    for (const char* prefix : {"INT10 ", "RMINT10 ", "DPMI ", "EXEC ", "KEY "})
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string write_test_card(const TempDir& dir)
{
    return write_card(dir.file("test.card"), {
                                                 mode_line(0x101, 320, 240, 8),
                                                 mode_line(0x110, 320, 240, 15),
                                                 mode_line(0x111, 320, 240, 16),
                                                 mode_line(0x112, 320, 240, 24),
                                                 mode_line(0x120, 320, 240, 32),
                                                 mode_line(0x121, 320, 240, 24, "red=8@0 green=8@8 blue=8@16"),
                                                 mode_line(0x122, 320, 240, 32, "red=8@0 green=8@8 blue=8@16"),
                                                 mode_line(0x130, 256, 192, 24, "gran=4 winsize=4"),
                                             });
}

std::string mode_option(unsigned mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "-m%x", mode);
    return text;
}

VideoMode test_mode(unsigned number)
{
    switch (number) {
    case 0x101: return {320, 240, 8, false};
    case 0x110: return {320, 240, 15, false};
    case 0x111: return {320, 240, 16, false};
    case 0x112: return {320, 240, 24, false};
    case 0x120: return {320, 240, 32, false};
    case 0x121: return {320, 240, 24, true};
    case 0x122: return {320, 240, 32, true};
    case 0x130: return {256, 192, 24, false};
    }
    // An unknown number marks the test as failed but does not stop it; the caller goes on with a
    // value-initialised mode.
    ADD_FAILURE() << "no test mode " << std::hex << number;
    return {};
}

DecodeParams params_for(int bpp)
{
    DecodeParams params;
    params.quantize = bpp == 8;
    return params;
}

void fast_in_8_bits(DecodeParams& params)
{
    params.two_pass = false;
    params.colours = 216;
    params.dither = JDITHER_ORDERED;
    params.dct = JDCT_IFAST;
    params.fancy_upsampling = false;
}

long decoding_palette_loads(int bpp, bool grey, bool two_pass, bool early_view)
{
    // The condition covers the whole && chain: two loads need all four to hold, so a grey picture
    // or a one-pass map gives 1 even with an early view.
    return early_view && bpp == 8 && !grey && two_pass ? 2 : 1;
}

}  // namespace support
