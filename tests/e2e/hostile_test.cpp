// Hostile input and hostile surroundings: files that are empty, cut short at
// each marker, damaged, oversized or of a kind the viewer cannot show; names
// that are directories, unreadable or full of spaces and accents; SIGINT and
// SIGTERM at any moment. Each must end with its own exit code and message,
// the text screen back before anything is printed, nothing drawn past the
// mode's banks and the host's memory held to the emulated PC's limit.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/card.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/viewer.h"

using namespace support;

namespace {

// The extended memory every hostile run gets: far more than a test picture
// needs, far less than an oversized header asks for.
const char* const MEMORY_LIMIT = "67108864";
constexpr uint32_t BANK_BYTES = 65536;  // the test card's granularity

// ---- JPEG streams taken apart and put together again ----

// One marker segment before the entropy data: its code and where it starts
// and ends (the end is the first byte after it).
struct Segment {
    uint8_t code;
    size_t start;
    size_t end;
};

std::vector<Segment> header_segments(const std::vector<uint8_t>& jpeg)
{
    std::vector<Segment> segments;
    size_t at = 2;  // behind SOI
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t code = jpeg[at + 1];
        const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        segments.push_back({code, at, at + 2 + length});
        at += 2 + length;
        if (code == 0xDA) break;  // the scan's data follows
    }
    return segments;
}

// The end of the last segment with `code`; the test fails when there is none.
size_t end_of_last(const std::vector<uint8_t>& jpeg, uint8_t code)
{
    size_t end = 0;
    for (const Segment& s : header_segments(jpeg))
        if (s.code == code) end = s.end;
    EXPECT_GT(end, 0u) << "no marker 0x" << std::hex << int{code};
    return end;
}

size_t start_of_first(const std::vector<uint8_t>& jpeg, uint8_t code)
{
    for (const Segment& s : header_segments(jpeg))
        if (s.code == code) return s.start;
    ADD_FAILURE() << "no marker 0x" << std::hex << int{code};
    return 0;
}

std::vector<uint8_t> cut_at(const std::vector<uint8_t>& jpeg, size_t length)
{
    return std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(length));
}

// The first scan's entropy-coded data: from behind the SOS segment to the
// next marker that is neither stuffing nor a restart.
std::pair<size_t, size_t> scan_data(const std::vector<uint8_t>& jpeg)
{
    const size_t from = end_of_last(jpeg, 0xDA);
    size_t to = from;
    while (to + 1 < jpeg.size() &&
           !(jpeg[to] == 0xFF && jpeg[to + 1] != 0x00 && (jpeg[to + 1] < 0xD0 || jpeg[to + 1] > 0xD7)))
        ++to;
    return {from, to};
}

// Width and height written into the SOF segment (any SOFn).
std::vector<uint8_t> with_size(std::vector<uint8_t> jpeg, uint32_t width, uint32_t height)
{
    for (const Segment& s : header_segments(jpeg)) {
        if (s.code < 0xC0 || s.code > 0xCF || s.code == 0xC4 || s.code == 0xC8 || s.code == 0xCC)
            continue;
        jpeg[s.start + 5] = static_cast<uint8_t>(height >> 8);
        jpeg[s.start + 6] = static_cast<uint8_t>(height & 0xFF);
        jpeg[s.start + 7] = static_cast<uint8_t>(width >> 8);
        jpeg[s.start + 8] = static_cast<uint8_t>(width & 0xFF);
        return jpeg;
    }
    ADD_FAILURE() << "no SOF marker";
    return jpeg;
}

std::vector<uint8_t> with_precision(std::vector<uint8_t> jpeg, uint8_t bits)
{
    jpeg[start_of_first(jpeg, 0xC0) + 4] = bits;
    return jpeg;
}

// Entropy data overwritten in its middle third with bytes that are no
// marker, so that the Huffman decoder meets codes it cannot make sense of.
std::vector<uint8_t> with_corrupt_entropy(std::vector<uint8_t> jpeg)
{
    const auto [from, to] = scan_data(jpeg);
    uint32_t state = 12345;
    for (size_t i = from + (to - from) / 3; i < from + 2 * (to - from) / 3; ++i) {
        state = state * 1103515245u + 12345u;
        jpeg[i] = static_cast<uint8_t>((state >> 16) % 0xFF);  // never 0xFF
    }
    return jpeg;
}

// The restart markers renumbered from the second on, and bytes of noise in
// front of the first: the decoder must resynchronise.
std::vector<uint8_t> with_damaged_restarts(std::vector<uint8_t> jpeg)
{
    const auto [from, to] = scan_data(jpeg);
    int seen = 0;
    size_t first = 0;
    for (size_t i = from; i + 1 < to; ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7) continue;
        if (seen++ == 0) first = i;
        else if (seen % 2 == 0) jpeg[i + 1] = static_cast<uint8_t>(0xD0 + (jpeg[i + 1] - 0xD0 + 3) % 8);
    }
    EXPECT_GE(seen, 3) << "the picture has too few restart markers";
    const uint8_t noise[] = {0x13, 0x57, 0x9B, 0xDF};
    jpeg.insert(jpeg.begin() + static_cast<long>(first), std::begin(noise), std::end(noise));
    return jpeg;
}

// A 128-byte header whose bytes 134..137 read "JFIF" (so the viewer skips
// it), behind which come bytes that are no JPEG stream: "ZZZZZZJFIF" and more.
std::vector<uint8_t> header_then_garbage()
{
    std::vector<uint8_t> file(400, 'Z');
    for (size_t i = 0; i < 128; ++i) file[i] = static_cast<uint8_t>('A' + i % 23);
    std::memcpy(file.data() + 134, "JFIF", 4);
    return file;
}

// A picture with a corrupt-data warning near its top (at the first restart,
// 16 rows down): a message is held before the signal comes.
std::vector<uint8_t> warned_picture(uint32_t width, uint32_t height)
{
    EncodeOptions options;
    options.restart_rows = 1;
    std::vector<uint8_t> jpeg = encode_jpeg(make_photo(width, height, 12), options);
    const auto [from, to] = scan_data(jpeg);
    for (size_t i = from; i + 1 < to; ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xD0) {
            const uint8_t noise[] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 0x31, 0x53, 0x75, 0x97};
            jpeg.insert(jpeg.begin() + static_cast<long>(i), std::begin(noise), std::end(noise));
            break;
        }
    return jpeg;
}

// encode_jpeg with one setting of the library's own changed last.
std::vector<uint8_t> encode_with(const Picture& picture, const std::function<void(jpeg_compress_struct&)>& tweak)
{
    EncodeOptions options;
    options.tweak = tweak;
    return encode_jpeg(picture, options);
}

// ---- what a run must show ----

bool is_log_line(const std::string& line)
{
    for (const char* prefix : {"INT10 ", "RMINT10 ", "DPMI ", "EXEC ", "KEY "})
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// The highest window A position a run asked for, from the BIOS log; -1 if none.
long highest_window_position(const std::vector<std::string>& log)
{
    long highest = -1;
    for (const std::string& line : log) {
        if (line.find("AX=4F05") == std::string::npos || line.find("BX=0000") == std::string::npos)
            continue;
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

// What the decoder reads of a file: all of it, or what follows a 128-byte
// header when bytes 134..137 read "JFIF".
std::vector<uint8_t> decoder_input(const std::vector<uint8_t>& file)
{
    if (file.size() >= 138 && std::memcmp(file.data() + 134, "JFIF", 4) == 0)
        return std::vector<uint8_t>(file.begin() + 128, file.end());
    return file;
}

std::string mode_option(unsigned mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "-m%X", mode);
    return text;
}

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
    const std::string no_image = library_message(JERR_NO_IMAGE, 0);    // no SOF yet
    const std::string no_scan = library_message(JERR_SOF_NO_SOS, 0);   // SOF, but no SOS

    std::vector<HostileCase> cases = {
        {"empty file", {}, Expect::library, library_message(JERR_INPUT_EMPTY, 0)},
        {"one byte", {0xFF}, Expect::library, "Not a JPEG file: starts with 0xff 0xff"},
        {"not a JPEG", {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
         Expect::library, "Not a JPEG file: starts with 0x48 0x65"},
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
        {"arithmetic-coded", encode_with(make_photo(90, 70, 8),
                                         [](jpeg_compress_struct& c) { c.arith_code = TRUE; }),
         Expect::library, ""},
        {"12-bit samples", with_precision(photo, 12), Expect::library,
         library_message(JERR_BAD_PRECISION, 12)},
        {"damaged restart markers", with_damaged_restarts(encode_jpeg(make_photo(96, 96, 9), restarts)),
         Expect::library, "", true},
        {"header, then garbage", header_then_garbage(), Expect::library,
         "Not a JPEG file: starts with 0x5a 0x5a"},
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
    const std::filesystem::path fixtures =
        std::filesystem::path(MORVANE_SOURCE_DIR) / "tests/fixtures/hostile";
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
            const ViewerRun run = run_viewer(dir, {mode_option(mode), file},
                                             {{"MORVANE_MEMORY", "268435456"},
                                              {"MORVANE_KEYS", "9 r space 4 right down 8 esc q"}});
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
            const std::vector<std::string> after(lines.begin() + std::max(restore + 1, last_message) + 1,
                                                 lines.end());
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

// ---- a child process of the test's own: signals, and a user without rights ----

struct Child {
    pid_t pid = -1;
    int err = -1;         // read end of the child's standard error
    std::string text;     // standard error read so far

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept : pid(other.pid), err(other.err), text(std::move(other.text))
    {
        other.pid = -1;
        other.err = -1;
    }
    // A test that gave up half-way leaves no child behind.
    ~Child()
    {
        if (err >= 0) close(err);
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Starts the viewer with only `env` (plus PATH and a headless display unless
// given), stdout to /dev/null, stderr to a pipe of one page, so that a child
// that writes more than that waits until the test reads. With `as_nobody`
// the child drops root's rights first and runs `program` from "/".
Child start_child(const std::vector<std::string>& args, const Env& env, bool as_nobody = false,
                  const std::string& program = MORVANE_BINARY)
{
    Child child;
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<std::string> vars;
    if (const char* path = std::getenv("PATH")) vars.push_back(std::string("PATH=") + path);
    bool display = false;
    for (const auto& [name, value] : env) {
        display = display || name == "MORVANE_DISPLAY";
        vars.push_back(name + "=" + value);
    }
    if (!display) vars.push_back("MORVANE_DISPLAY=headless");
    std::vector<char*> argv, envp;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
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
        if (nobody && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                       setuid(nobody->pw_uid) != 0 || chdir("/") != 0))
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    child.err = pipe_ends[0];
    return child;
}

// Reads standard error until `done` holds for what was read, the stream
// ends, or 20 s have passed; true when `done` holds.
bool read_until(Child& child, const std::function<bool(const std::string&)>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done(child.text)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd = {child.err, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(child.err, buffer, sizeof buffer);
        if (n == 0) return done(child.text);
        if (n > 0) child.text.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Reads to the end and waits for the child; the exit code, or -1 when a
// signal ended it (or it had to be killed).
int finish(Child& child)
{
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
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool has_line(const std::string& text, const std::string& prefix)
{
    return find_line(split_lines(text), prefix) >= 0;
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

// The keyboard of a process told to stop: a key waits at every test, the
// first read gives Esc and every later one q, whatever the script says.
TEST(Interrupts, SignalLeadsTheKeyboardOut)
{
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        pc::Config config;
        config.key_script = "a b c";
        pc::boot(config);
        struct sigaction before = {};
        sigaction(sig, nullptr, &before);
        pc::install_interrupt_handlers();
        EXPECT_FALSE(pc::key_waiting());
        EXPECT_EQ(pc::key_read(), 'a');
        raise(sig);
        EXPECT_TRUE(pc::interrupt_requested());
        EXPECT_TRUE(pc::key_waiting());
        EXPECT_EQ(pc::key_read(), 27);
        EXPECT_TRUE(pc::key_waiting());
        EXPECT_EQ(pc::key_read(), 'q');
        EXPECT_EQ(pc::key_read(), 'q');
        // One signal is handled; the next one of that kind is the default's.
        struct sigaction after = {};
        sigaction(sig, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_DFL);
        sigaction(sig, &before, nullptr);
        pc::boot(config);
        EXPECT_FALSE(pc::interrupt_requested()) << "a boot must start without a noted signal";
        EXPECT_EQ(pc::key_read(), 'a');
    }
}

// `count` scripted keys each waiting at once, so that every decoded row
// reads one (and logs it); 'x' means nothing to the viewer.
std::string typed_ahead_keys(int count)
{
    std::string keys;
    for (int i = 0; i < count; ++i) keys += "after:0 x ";
    return keys;
}

// SIGINT and SIGTERM, while decoding and in the key loop, end the program
// through its exit path: text mode back, then the held-back message. The
// BIOS log shares the child's standard error; as the test stops reading it,
// the child stalls within a few hundred rows or keys, so the signal always
// finds it where the case says.
TEST(Interrupts, SignalsEndThroughTheExitPath)
{
    const std::vector<uint8_t> tall = warned_picture(64, 3000);
    const std::vector<uint8_t> small = warned_picture(64, 48);
    const Decoded tall_ref = reference_decode(tall);
    const Decoded small_ref = reference_decode(small);
    ASSERT_EQ(tall_ref.messages.size(), 1u);
    ASSERT_EQ(small_ref.messages.size(), 1u);
    struct Case {
        const char* name;
        int sig;
        const std::vector<uint8_t>& bytes;
        std::string keys;
        long keys_before;  // keys read (one a row while decoding) before the signal is sent
        int exit_code;
        std::string message;
    };
    const Case cases[] = {
        {"SIGTERM while decoding", SIGTERM, tall, typed_ahead_keys(2000), 40, 255,
         tall_ref.messages[0]},
        {"SIGINT while decoding", SIGINT, tall, typed_ahead_keys(2000), 40, 255,
         tall_ref.messages[0]},
        // No key waits while decoding: the first x is read by the key loop.
        {"SIGTERM in the key loop", SIGTERM, small, "x*3000", 1, 2, small_ref.messages[0]},
        {"SIGINT in the key loop", SIGINT, small, "x*3000", 1, 2, small_ref.messages[0]},
    };
    TempDir dir;
    const std::string card = write_test_card(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("signal.jpg");
        write_file(file, c.bytes);
        Child child = start_child({"-m112", file}, {{"MORVANE_CARD", card},
                                                    {"MORVANE_BIOS_LOG", "/dev/stderr"},
                                                    {"MORVANE_KEYS", c.keys}});
        ASSERT_GT(child.pid, 0);
        const bool reached = read_until(child, [&](const std::string& text) {
            const std::vector<std::string> lines = split_lines(text);
            return find_line(lines, vbe_set_line(0x112)) >= 0 && count_lines(lines, "KEY 120") >= c.keys_before;
        });
        EXPECT_TRUE(reached) << "the program never got there";
        kill(child.pid, c.sig);
        const int code = finish(child);
        EXPECT_EQ(code, c.exit_code);
        const std::vector<std::string> lines = split_lines(child.text);
        const long escape = find_line(lines, "KEY 27");
        ASSERT_GE(escape, 0) << "the signal did not reach the keyboard";
        EXPECT_LT(count_lines(lines, "KEY 120"), 1500) << "the script ran to its end first";
        EXPECT_EQ(find_line(lines, "KEY 120", escape), -1) << "keys counted after the signal";
        const long restore = find_text_restore(lines, escape);
        ASSERT_GE(restore, 0) << "text mode was not restored";
        std::vector<std::string> messages;
        for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
            if (is_log_line(lines[i])) continue;
            messages.push_back(lines[i]);
            EXPECT_GT(i, restore) << "a message was printed on the graphics screen";
        }
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
}

// A private X server for the window case, on a display number it picks.
struct XServer {
    pid_t pid = -1;
    std::string display;
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "800x600x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        pollfd p = {fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~XServer()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

bool have_program(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        if (access((dirs.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// A key read that waits on the window's keyboard wakes for the signal.
TEST(Interrupts, WaitingWindowWakesForSignal)
{
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "the X server did not start";
    TempDir dir;
    const std::string file = dir.file("window.jpg");
    write_file(file, encode_jpeg(make_photo(80, 60, 13)));
    Child child = start_child({"-m112", file}, {{"MORVANE_CARD", write_test_card(dir)},
                                                {"MORVANE_DISPLAY", "window"},
                                                {"DISPLAY", x.display},
                                                {"MORVANE_BIOS_LOG", "/dev/stderr"},
                                                {"MORVANE_KEYS", "x"},
                                                // A sanitizer build would count the blocks the
                                                // desktop libraries keep until exit.
                                                {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_GT(child.pid, 0);
    // The scripted x is read first; the next read waits for the window.
    const bool reached = read_until(child, [](const std::string& text) { return has_line(text, "KEY 120"); });
    ASSERT_TRUE(reached) << child.text;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child.pid, SIGTERM);
    const int code = finish(child);
    EXPECT_EQ(code, 0) << child.text;
    const std::vector<std::string> lines = split_lines(child.text);
    const long escape = find_line(lines, "KEY 27");
    ASSERT_GE(escape, 0) << "the waiting read did not give Esc";
    EXPECT_GE(find_text_restore(lines, escape), 0) << "text mode was not restored";
}

}  // namespace
