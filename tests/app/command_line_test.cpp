// The command line: the option scan, the hex reading of -m, the usage text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "vesa/messages.h"
#include "vesa/options.h"

namespace {

// Runs the scan over `arguments` (argv[0] supplied) from the defaults.
Options scanned(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "morvane");
    // The pointers are collected after the insert, which may move the strings. The vector must
    // stay unchanged until the scan is over, or argv would point at dead characters.
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    // A null closes argv as it does for main, but the count passed leaves it out: {"-g"} gives a
    // count of 2 and three pointers.
    argv.push_back(nullptr);
    // The options record is global, so without the reset a case would inherit what the case before
    // it had set.
    reset_program();
    scan_command_line(static_cast<int>(arguments.size()), argv.data());
    Options result = options;
    // The scan points into argv, which dies here: keep the name as text.
    static std::string name_copy;
    // Being static, the copy outlives the return, but the next call overwrites it: a returned
    // file_name holds until then. A missing name stays null.
    name_copy = result.file_name ? result.file_name : "";
    result.file_name = result.file_name ? name_copy.c_str() : nullptr;
    return result;
}

// Compares field by field, so a failure names the option that is off. A field added to Options
// goes unchecked until it gets a line here.
void expect_same(const Options& expected, const Options& actual) {
    EXPECT_EQ(expected.video_mode, actual.video_mode);
    EXPECT_EQ(expected.reduce, actual.reduce);
    EXPECT_EQ(expected.fit_at_start, actual.fit_at_start);
    EXPECT_EQ(expected.scale_denominator, actual.scale_denominator);
    EXPECT_EQ(expected.grayscale, actual.grayscale);
    EXPECT_EQ(expected.one_pass, actual.one_pass);
    EXPECT_EQ(expected.no_fancy_upsampling, actual.no_fancy_upsampling);
    EXPECT_EQ(expected.fast, actual.fast);
    EXPECT_EQ(expected.dither, actual.dither);
    EXPECT_EQ(expected.dct, actual.dct);
    EXPECT_EQ(expected.software_clear, actual.software_clear);
    EXPECT_EQ(expected.swap_red_blue, actual.swap_red_blue);
    EXPECT_EQ(expected.switch_code_page, actual.switch_code_page);
    EXPECT_EQ(expected.skip_key_loop, actual.skip_key_loop);
    EXPECT_EQ(expected.upright, actual.upright);
    const std::string expected_name = expected.file_name ? expected.file_name : "(none)";
    const std::string actual_name = actual.file_name ? actual.file_name : "(none)";
    EXPECT_EQ(expected_name, actual_name);
}

// The arguments leave out the program name, which scanned puts in front. The expected record is
// written as changes to the defaults, so a case lists just the fields it moves.
struct ScanCase {
    const char* name;
    std::vector<std::string> arguments;
    void (*expect)(Options&);  // applied to the defaults
};

// Where a valid option comes before a bad one, as in -r4 -r0 or -q2 -q7, the empty change list
// demands the default back: the bad value must neither stick nor leave the earlier one in force.
TEST(ScanCommandLine, FillsTheOptionsRecord) {
    // clang-format off
    const ScanCase cases[] = {
        {"nothing", {}, [](Options&) {}},
        {"options only", {"-g"}, [](Options& o) { o.grayscale = 1; }},
        {"-m101", {"-m101", "a.jpg"}, [](Options& o) { o.video_mode = 0x101; o.file_name = "a.jpg"; }},
        {"-m10d", {"-m10d"}, [](Options& o) { o.video_mode = 0x10D; }},
        {"bare -m", {"-m"}, [](Options& o) { o.video_mode = 0; }},
        {"-m0x112", {"-m0x112"}, [](Options& o) { o.video_mode = 0x21112; }},
        {"-z", {"-z"}, [](Options& o) { o.reduce = 1; }},
        {"-l", {"-l"}, [](Options& o) { o.reduce = 1; o.fit_at_start = 1; }},
        {"-r8", {"-r8"}, [](Options& o) { o.scale_denominator = 8; }},
        {"-r3", {"-r3"}, [](Options& o) { o.scale_denominator = 3; }},
        {"-r0", {"-r4", "-r0"}, [](Options&) {}},
        {"-r9", {"-r4", "-r9"}, [](Options&) {}},
        {"bare -r", {"-r4", "-r"}, [](Options&) {}},
        {"-r12 reads one digit", {"-r12"}, [](Options&) {}},
        {"-gray", {"-gray"}, [](Options& o) { o.grayscale = 1; }},
        {"-G and -x ignored", {"-G", "-x"}, [](Options&) {}},
        {"-o", {"-o"}, [](Options& o) { o.one_pass = 1; }},
        {"-n", {"-n"}, [](Options& o) { o.no_fancy_upsampling = 1; }},
        {"-f", {"-f"}, [](Options& o) { o.fast = 1; }},
        {"-d0", {"-d0"}, [](Options& o) { o.dither = 0; }},
        {"-d1", {"-d1"}, [](Options& o) { o.dither = 1; }},
        {"-d3", {"-d0", "-d3"}, [](Options&) {}},
        {"bare -d", {"-d1", "-d"}, [](Options&) {}},
        {"-q0", {"-q0"}, [](Options& o) { o.dct = 0; }},
        {"-q2", {"-q2"}, [](Options& o) { o.dct = 2; }},
        {"-q7", {"-q2", "-q7"}, [](Options&) {}},
        {"-c", {"-c"}, [](Options& o) { o.software_clear = 0; }},
        {"-s", {"-s"}, [](Options& o) { o.swap_red_blue = 1; }},
        {"-u", {"-u"}, [](Options& o) { o.switch_code_page = 1; }},
        {"-!", {"-!"}, [](Options& o) { o.skip_key_loop = 1; }},
        {"-a", {"-a"}, [](Options& o) { o.upright = 1; }},
        {"-auto acts as -a; -A ignored", {"-auto", "-A"}, [](Options& o) { o.upright = 1; }},
        {"last file wins", {"a.jpg", "b.jpg"}, [](Options& o) { o.file_name = "b.jpg"; }},
        {"lone dash ignored", {"-", "x.jpg"}, [](Options& o) { o.file_name = "x.jpg"; }},
        {"later option of a letter wins", {"-d0", "-q0", "-d1"},
         [](Options& o) { o.dither = 1; o.dct = 0; }},
        {"options around the file", {"-m105", "pic.jpg", "-s", "-c"},
         [](Options& o) { o.video_mode = 0x105; o.file_name = "pic.jpg"; o.swap_red_blue = 1; o.software_clear = 0; }},
    };
    // clang-format on
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This record starts from a default-constructed Options and the scanned one from
        // reset_program, so the case "nothing" also checks that both give the same start values.
        Options expected;
        c.expect(expected);
        expect_same(expected, scanned(c.arguments));
    }
}

// The expected values follow from value = value * 16 + digit in 32 bits, with letters counted on
// past F: "0x112" runs 0, 0x21, 0x211, 0x2111, 0x21112.
TEST(ParseHex, FoldsEveryCharacterAndWraps) {
    // clang-format off
    const struct { const char* text; uint32_t value; } cases[] = {
        {"", 0},
        {"112", 0x112},
        {"10d", 0x10D},
        {"10D", 0x10D},
        {"G", 16},
        {"0x112", 0x21112},              // 'x' counts 33
        {"!", 0xFFFFFFF1},               // '!' is 15 below '0'
        {"FFFFFFFF", 0xFFFFFFFF},
        {"100000000", 0},                // the ninth digit shifts the 1 out
        {"123456789", 0x23456789},
        {"fffffffff", 0xFFFFFFFF},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, static_cast<uint32_t>(parse_hex(c.text)));
    }
}

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened reads as
// an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Named after this process, so that two runs of the suite at the same time
// (two build trees on one machine) never write each other's files.
std::string temp_path(const char* name) {
    return testing::TempDir() + "morvane_app_" + std::to_string(getpid()) + "_" + name;
}

TEST(ShowUsageDeathTest, PrintsTheUsageTextAndExitsWithOne) {
    // The name is made outside the death test's statement, so that the forked child writes the
    // file the parent reads; made inside, it would carry the child's process id.
    const std::string out = temp_path("usage.txt");
    // The usage call ends the process, so it runs in a child, and redirecting stdout there leaves
    // the suite's own output alone. Exit code 99 tells a failed redirect from the expected 1; the
    // empty pattern accepts whatever is on stderr.
    EXPECT_EXIT(
        {
            if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(99);
            show_usage();
        },
        testing::ExitedWithCode(1), "");
    // The usage text as the end-to-end run expects it too.
    const std::string expected = read_file(std::string(MORVANE_SOURCE_DIR) + "/tests/fixtures/usage.txt");
    EXPECT_EQ(expected, read_file(out));
    // A failed EXPECT does not leave the test, so the file is removed after a mismatch too.
    std::remove(out.c_str());
}

}  // namespace
