// Hostile input and hostile surroundings: files that are empty, cut short at
// each marker, damaged, oversized or of a kind the viewer cannot show; names
// that are directories, unreadable or full of spaces and accents (signals
// have a file of their own). Each must end with its own exit code and message,
// the text screen back before anything is printed, nothing drawn past the
// mode's banks and the host's memory held to the emulated PC's limit.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/card.h"
#include "support/jpeg_edit.h"
#include "support/viewer.h"

using namespace support;

namespace {

// The extended memory every hostile run gets: far more than a test picture
// needs, far less than an oversized header asks for.
const char* const MEMORY_LIMIT = "67108864";
constexpr uint32_t BANK_BYTES = 65536;  // the test card's granularity

// ---- what a run must show ----

// The highest window A position a run asked for, from the BIOS log; -1 if none.
long highest_window_position(const std::vector<std::string>& log)
{
    long highest = -1;
    for (const std::string& line : log) {
        if (line.find("AX=4F05") == std::string::npos || line.find("BX=0000") == std::string::npos) continue;
        const size_t dx = line.find("DX=");
        if (dx == std::string::npos) continue;
        highest = std::max(highest, std::strtol(line.c_str() + dx + 3, nullptr, 16));
    }
    return highest;
}

// What the bank check needs of a mode.
struct Geometry {
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint32_t granularity;
};

Geometry test_card_geometry(unsigned mode)
{
    const VideoMode m = test_mode(mode);
    return {m.width, m.height, m.width * static_cast<uint32_t>((m.bpp + 7) / 8), BANK_BYTES};
}

// Nothing reached past the mode's last bank, and a run that entered graphics
// left a final screen of the mode's size.
void expect_screen_kept(const ViewerRun& run, unsigned mode, const Geometry& g)
{
    const long last_bank = static_cast<long>((uint64_t{g.pitch} * g.height - 1) / g.granularity);
    EXPECT_LE(highest_window_position(run.log), last_bank) << "a window position past the screen";
    if (find_line(run.log, vbe_set_line(mode)) < 0) {
        EXPECT_FALSE(run.has_final) << "a final screen without graphics";
        return;
    }
    EXPECT_GE(find_text_restore(run.log), 0) << "text mode was not restored";
    ASSERT_TRUE(run.has_final) << "graphics was entered but no final screen was saved";
    EXPECT_EQ(run.final_screen.width, g.width);
    EXPECT_EQ(run.final_screen.height, g.height);
}

// Exit code and standard error of the library's own decode of the bytes:
// its messages, one a line, and 255 for a fatal error, 2 for warnings.
struct Outcome {
    int exit_code;
    std::string err;
};

Outcome library_outcome(const Decoded& reference)
{
    std::string err;
    for (const std::string& m : reference.messages) err += m + "\n";
    const int code = !reference.fatal.empty() ? 255 : reference.warnings > 0 ? 2 : 0;
    return {code, err};
}

// ---- the hostile files ----

enum class Expect {
    library,       // as the library's own decode of the same bytes: messages, code, picture
    colour_space,  // the library decodes, the sink refuses the four-component output
    given,         // the exit code and text given in the case
};

struct HostileCase {
    const char* name;
    std::vector<uint8_t> bytes;
    Expect expect;
    // For `library`: the library's text for the fatal error, worked out by
    // hand, that the reference decode must agree with (empty: no fatal error
    // is meant). For `given`: the whole of standard error.
    std::string text;
    bool warned = false;  // for `library` without a fatal error: corrupt-data warnings are meant
    int exit_code = 0;    // for `given`
    // For `given`, per mode: a mode in which the case ends otherwise
    // (0: none), with its exit code and text.
    unsigned other_mode = 0;
    int other_exit_code = 0;
    std::string other_text = {};
    unsigned only_mode = 0;  // run in this mode alone (0: in every mode)
};

std::vector<HostileCase> hostile_cases(const std::vector<uint8_t>& png)
{
    const std::vector<uint8_t> photo = encode_jpeg(make_photo(96, 64, 3));
    EncodeOptions restarts;
    restarts.restart_rows = 1;
    EncodeOptions progressive;
    progressive.progressive = true;
    const Picture cmyk = make_cmyk(48, 32, 5);
    const auto [scan_from, scan_to] = scan_data(photo);
    const std::string huge_store = "Insufficient memory (case V-1)\n";
    const std::string library_out_of_memory = library_message(JERR_OUT_OF_MEMORY, 4) + "\n";
    const std::string empty_image = library_message(JERR_EMPTY_IMAGE, 0);
    const std::string no_image = library_message(JERR_NO_IMAGE, 0);   // no SOF yet
    const std::string no_scan = library_message(JERR_SOF_NO_SOS, 0);  // SOF, but no SOS

    std::vector<HostileCase> cases = {
        {"empty file", {}, Expect::library, library_message(JERR_INPUT_EMPTY, 0)},
        {"one byte", {0xFF}, Expect::library, "Not a JPEG file: starts with 0xff 0xff"},
        {"not a JPEG",
         {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
         Expect::library,
         "Not a JPEG file: starts with 0x48 0x65"},
        {"a PNG renamed", png, Expect::library, "Not a JPEG file: starts with 0x89 0x50"},
        {"SOI only", cut_at(photo, 2), Expect::library, no_image},
        {"cut after DQT", cut_at(photo, end_of_last(photo, 0xDB)), Expect::library, no_image},
        {"cut after SOF", cut_at(photo, end_of_last(photo, 0xC0)), Expect::library, no_scan},
        {"cut after DHT", cut_at(photo, end_of_last(photo, 0xC4)), Expect::library, no_scan},
        {"cut after SOS", cut_at(photo, end_of_last(photo, 0xDA)), Expect::library, "", true},
        {"cut mid-scan", cut_at(photo, (scan_from + scan_to) / 2), Expect::library, "", true},
        {"corrupt entropy data", with_corrupt_entropy(photo), Expect::library, "", true},
        {"zero width", with_size(photo, 0, 64), Expect::library, empty_image},
        {"zero height", with_size(photo, 96, 0), Expect::library, empty_image},
        {"1 x 65500", encode_jpeg(make_photo(1, 65500, 6)), Expect::library, ""},
        {"65500 x 1", encode_jpeg(make_photo(65500, 1, 6)), Expect::library, ""},
        {"progressive", encode_jpeg(make_photo(90, 70, 7), progressive), Expect::library, ""},
        {"arithmetic-coded", encode_with(make_photo(90, 70, 8), [](jpeg_compress_struct& c) { c.arith_code = TRUE; }),
         Expect::library, ""},
        {"12-bit samples", with_precision(photo, 12), Expect::library, library_message(JERR_BAD_PRECISION, 12)},
        {"damaged restart markers", with_damaged_restarts(encode_jpeg(make_photo(96, 96, 9), restarts)),
         Expect::library, "", true},
        {"header, then garbage", header_then_garbage(), Expect::library, "Not a JPEG file: starts with 0x5a 0x5a"},
        {"CMYK", encode_with(cmyk, [](jpeg_compress_struct&) {}), Expect::colour_space, ""},
        {"YCCK", encode_with(cmyk, [](jpeg_compress_struct& c) { jpeg_set_colorspace(&c, JCS_YCCK); }),
         Expect::colour_space, ""},
        // The store of about 12 GB can never be had.
        {"65500 x 65500", with_size(photo, 65500, 65500), Expect::given, huge_store, false, 1, 0, 0, "", 0x112},
        // 1.2 GB: within the 32-bit machine, not within the 64 MB it is
        // given. In 8 bpp the library's own whole-picture buffer for two-pass
        // quantisation is asked for first, and refused under the same limit
        // (were it not, the host would give the 1.2 GB and the run would only
        // then fail for the store).
        {"20000 x 20000", with_size(photo, 20000, 20000), Expect::given, huge_store, false, 1, 0x101, 255,
         library_out_of_memory},
    };
    return cases;
}

// A PNG file, as a user might rename one: a snapshot the viewer saved.
std::vector<uint8_t> some_png()
{
    TempDir dir;
    const std::string file = dir.file("p.jpg");
    write_file(file, encode_jpeg(make_photo(40, 30)));
    const ViewerRun run = run_viewer(dir, {"-!", "-m112", file}, {{"MORVANE_CARD", write_test_card(dir)}});
    EXPECT_TRUE(run.has_final);
    return read_bytes(dir.file("snapshots/final.png"));
}

TEST(Hostile, FilesEndWithTheirOwnCodeAndMessage)
{
    const std::vector<HostileCase> cases = hostile_cases(some_png());
    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::string file = dir.file("hostile.jpg");
    for (const HostileCase& c : cases) {
        for (const unsigned mode : {0x101u, 0x112u}) {
            if (c.only_mode != 0 && mode != c.only_mode) continue;
            SCOPED_TRACE(testing::Message() << c.name << " in mode " << std::hex << mode);
            const VideoMode m = test_mode(mode);
            Outcome expected{c.exit_code, c.text};
            Decoded reference;
            if (c.expect != Expect::given) {
                reference = reference_decode(decoder_input(c.bytes), params_for(m.bpp));
                expected = library_outcome(reference);
            }
            if (c.expect == Expect::library) {
                EXPECT_EQ(reference.fatal, c.text) << "the file is not damaged as meant";
                if (c.text.empty()) {
                    EXPECT_EQ(reference.warnings > 0, c.warned) << "the file is not damaged as meant";
                }
            } else if (c.expect == Expect::colour_space) {
                ASSERT_EQ(reference.fatal, "") << "the library cannot read the file at all";
                ASSERT_EQ(reference.components, 4);
                expected = {255, expected.err + library_message(1003, 0) + "\n"};
            } else if (mode == c.other_mode) {
                expected = {c.other_exit_code, c.other_text};
            }
            write_file(file, c.bytes);
            const ViewerRun run = run_viewer(dir, {"-!", mode_option(mode), file},
                                             {{"MORVANE_CARD", card}, {"MORVANE_MEMORY", MEMORY_LIMIT}});
            EXPECT_EQ(run.result.signal, 0);
            EXPECT_EQ(run.result.exit_code, expected.exit_code);
            EXPECT_EQ(run.result.err, expected.err);
            EXPECT_EQ(run.result.out, "");
            EXPECT_GE(find_line(run.log, vbe_set_line(mode)), 0) << "graphics were never entered";
            expect_screen_kept(run, mode, test_card_geometry(mode));
            if (c.expect == Expect::library && reference.fatal.empty() && run.has_final) {
                EXPECT_TRUE(same_image(model_screen(reference, m), run.final_screen));
            }
        }
    }
}

// Inputs that once crashed the program under the fuzzer, replayed as the
// fuzzer ran them: the default card, its five depths, the fuzzer's keys.
TEST(Hostile, FuzzerFindingsStayFixed)
{
    const std::filesystem::path fixtures = std::filesystem::path(MORVANE_SOURCE_DIR) / "tests/fixtures/hostile";
    std::vector<std::filesystem::path> files;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures, missing))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) GTEST_SKIP() << "no fuzzer findings kept in " << fixtures;
    const pc::Card card = pc::default_card();
    TempDir dir;
    const std::string file = dir.file("finding.jpg");
    for (const auto& path : files) {
        for (const unsigned mode : {0x101u, 0x110u, 0x111u, 0x112u, 0x120u}) {
            SCOPED_TRACE(testing::Message() << path.filename().string() << " in mode " << std::hex << mode);
            const pc::CardMode* m = nullptr;
            for (const pc::CardMode& candidate : card.modes)
                if (candidate.number == mode) m = &candidate;
            ASSERT_NE(m, nullptr);
            std::filesystem::copy_file(path, file, std::filesystem::copy_options::overwrite_existing);
            const ViewerRun run =
                run_viewer(dir, {mode_option(mode), file},
                           {{"MORVANE_MEMORY", "268435456"}, {"MORVANE_KEYS", "9 r space 4 right down 8 esc q"}});
            EXPECT_EQ(run.result.signal, 0);
            const int code = run.result.exit_code;
            EXPECT_TRUE(code == 0 || code == 1 || code == 2 || code == 255) << "exit code " << code;
            expect_screen_kept(run, mode, {m->width, m->height, m->pitch, m->gran_kb * 1024u});
        }
    }
}

// Every way out after graphics was entered brings the text screen back
// before anything is printed, and nothing is drawn after that. The BIOS log
// shares standard error with the messages, so the two interleave in order.
TEST(Hostile, EveryWayOutRestoresTextFirst)
{
    const std::vector<uint8_t> photo = encode_jpeg(make_photo(96, 72, 14));
    const std::vector<uint8_t> warned = warned_picture(96, 200);
    const std::vector<uint8_t> no_image = cut_at(photo, end_of_last(photo, 0xDB));
    const std::vector<uint8_t> cut = cut_at(photo, photo.size() * 2 / 3);
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        Env env;
        int exit_code;
        bool given_message;  // the V-1 message, rather than the library's
    };
    const Case cases[] = {
        {"fatal decoder error after a warning", no_image, {}, 255, false},
        {"Esc while decoding, after a warning", warned, {{"MORVANE_KEYS", "after:150 esc"}}, 255, false},
        {"no memory for the store", photo, {{"MORVANE_FAIL_ALLOC", "V-1"}}, 1, true},
        {"normal end", photo, {{"MORVANE_KEYS", "9 r space"}}, 0, false},
        {"normal end after a warning", cut, {{"MORVANE_KEYS", "right esc"}}, 2, false},
    };
    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::string file = dir.file("way-out.jpg");
    for (const Case& c : cases) {
        for (const unsigned mode : {0x101u, 0x111u, 0x120u}) {
            SCOPED_TRACE(testing::Message() << c.name << " in mode " << std::hex << mode);
            std::vector<std::string> expected;
            if (c.given_message) expected = {"Insufficient memory (case V-1)"};
            else expected = reference_decode(c.bytes, params_for(test_mode(mode).bpp)).messages;
            ASSERT_EQ(expected.empty(), c.exit_code == 0) << "the case does not hold what it says";
            write_file(file, c.bytes);
            Env env = c.env;
            env.emplace_back("MORVANE_CARD", card);
            env.emplace_back("MORVANE_BIOS_LOG", "/dev/stderr");
            const RunResult result = run_program({mode_option(mode), file}, env);
            EXPECT_EQ(result.exit_code, c.exit_code);
            const std::vector<std::string> lines = split_lines(result.err);
            const long restore = find_text_restore(lines, find_line(lines, vbe_set_line(mode)));
            ASSERT_GE(restore, 0) << "text mode was not restored";
            std::vector<std::string> messages;
            long last_message = -1;
            for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
                if (is_log_line(lines[i])) continue;
                messages.push_back(lines[i]);
                EXPECT_GT(i, restore) << "printed on the graphics screen: " << lines[i];
                last_message = i;
            }
            EXPECT_EQ(messages, expected);
            // The restore is the VBE set of mode 3 and the VGA set after it.
            const std::vector<std::string> after(lines.begin() + std::max(restore + 1, last_message) + 1, lines.end());
            EXPECT_EQ(count_lines(after, "INT10"), 0) << "video calls after the way out";
        }
    }
}

// Names that are not plain readable files end before graphics with the open
// failure; a name with spaces and accents is just a name.
TEST(Hostile, NamesThatAreNoPlainFile)
{
    TempDir dir;
    const std::string card = write_test_card(dir);
    const std::vector<uint8_t> photo = encode_jpeg(make_photo(64, 48, 11));
    const std::string folder = dir.file("pictures.jpg");
    std::filesystem::create_directory(folder);
    const std::string accented = dir.file("Übersicht der Brücke ñ été.jpg");
    write_file(accented, photo);
    const Env env = {{"MORVANE_CARD", card}, {"MORVANE_MEMORY", MEMORY_LIMIT}};

    // A directory opens for reading on this host, but holds no bytes to read:
    // it is a name that cannot be opened as a picture.
    ViewerRun run = run_viewer(dir, {"-!", "-m112", folder}, env);
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.err, "can't open " + folder + "\n");
    EXPECT_EQ(find_line(run.log, vbe_set_line(0x112)), -1) << "graphics entered for a directory";
    EXPECT_FALSE(run.has_final);

    run = run_viewer(dir, {"-!", "-m112", accented}, env);
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "");
    ASSERT_TRUE(run.has_final);
    EXPECT_TRUE(same_image(model_screen(reference_decode(photo), test_mode(0x112)), run.final_screen));
}

TEST(Hostile, UnreadableFileIsNotOpened)
{
    if (geteuid() == 0 && !getpwnam("nobody")) GTEST_SKIP() << "root, and no other user to be";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string card = write_test_card(dir);
    chmod(card.c_str(), 0644);
    const std::string file = dir.file("secret.jpg");
    write_file(file, encode_jpeg(make_photo(32, 32)));
    chmod(file.c_str(), 0);
    // Root reads any file: the child becomes an ordinary user first. The
    // build tree may sit in a home only root can enter, so that user runs a
    // copy of the program kept beside the picture.
    const bool as_nobody = geteuid() == 0;
    const std::string program = as_nobody ? dir.file("morvane") : std::string(MORVANE_BINARY);
    if (as_nobody) {
        std::filesystem::copy_file(MORVANE_BINARY, program);
        chmod(program.c_str(), 0755);
    }
    Child child = start_child({"-m112", file}, {{"MORVANE_CARD", card}}, as_nobody, program);
    const int code = finish(child);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(child.text, "can't open " + file + "\n");
}

}  // namespace
