// Every way out of a decode that waits or reads long: Esc is heard while the
// program waits for its picture's bytes (a FIFO whose writer stalls, in the
// header or half-way) and while the library skips a long run of junk in one
// step, and a terminal as input ends at its first Ctrl+D. The run's time
// limit is only a guard against a hang: a program that misses the key waits
// for bytes that never come, or reads gigabytes of zeros first.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/jpeg_edit.h"
#include "support/viewer.h"

using namespace support;

namespace {

enum class Input { stalled_fifo, junk_file, terminal };

// How a case hands the program its picture; the ends it holds open go
// with it.
class Source {
public:
    Source(Input input, const TempDir& dir, const std::vector<uint8_t>& bytes)
    {
        if (input == Input::stalled_fifo) {
            name_ = dir.file("picture.fifo");
            EXPECT_EQ(mkfifo(name_.c_str(), 0600), 0);
            // Read and write: the FIFO never ends, what was written waits in it.
            held_ = open(name_.c_str(), O_RDWR | O_CLOEXEC);
            EXPECT_GE(held_, 0);
            EXPECT_EQ(write(held_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        } else if (input == Input::junk_file) {
            // Zeros up to 16 GB behind the bytes, as a hole: skipping them
            // all would take the library close to a minute.
            name_ = dir.file("junk.jpg");
            write_file(name_, bytes);
            EXPECT_EQ(truncate(name_.c_str(), off_t{16} << 30), 0);
        } else {
            // A new terminal in its line mode: the bytes are typed, then
            // Ctrl+D. The test keeps the program's side open as well, so
            // that the typing waits there for the program to read it.
            terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            EXPECT_GE(terminal_, 0);
            EXPECT_EQ(grantpt(terminal_), 0);
            EXPECT_EQ(unlockpt(terminal_), 0);
            name_ = ptsname(terminal_);
            held_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            EXPECT_GE(held_, 0);
            std::vector<uint8_t> typed = bytes;
            typed.push_back(0x04);  // Ctrl+D
            EXPECT_EQ(write(terminal_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        }
    }
    ~Source()
    {
        if (held_ >= 0) close(held_);
        if (terminal_ >= 0) close(terminal_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
    int held_ = -1;
    int terminal_ = -1;
};

TEST(WaysOut, EscAndTheEndOfInputAreHeardWhileTheDecodeWaits)
{
    // 48 rows: the decode's own key tests, one a row, never reach the
    // scripted counts below; only the tests made while waiting or reading
    // junk can bring the Esc.
    const std::vector<uint8_t> photo = encode_jpeg(make_photo(64, 48, 5));
    EncodeOptions progressive;
    progressive.progressive = true;
    const std::vector<uint8_t> multi_scan = encode_jpeg(make_photo(64, 48, 6), progressive);
    const std::vector<uint8_t> first_scan = cut_at(multi_scan, scan_data(multi_scan).second);
    const std::vector<uint8_t> header_part = cut_at(photo, start_of_first(photo, 0xDA));
    const std::vector<uint8_t> half = cut_at(photo, photo.size() / 2);
    // Start of image and a line end: the library asks for more, and the
    // terminal's end must answer it.
    const std::vector<uint8_t> soi_line = {0xFF, 0xD8, '\n'};
    struct Case {
        const char* name;
        Input input;
        std::vector<uint8_t> bytes;
        const char* keys;
        bool escape_read;  // Esc ends it, else the decoder ends it as on the same bytes from a file
    };
    // clang-format off
    const Case cases[] = {
        {"a FIFO that stalls in the header", Input::stalled_fifo, header_part, "after:20 esc", true},
        {"a FIFO that stalls half-way", Input::stalled_fifo, half, "after:70 esc", true},
        {"a first scan, then 16 GB of zeros", Input::junk_file, first_scan, "after:70 esc", true},
        {"a terminal that gives Ctrl+D at once", Input::terminal, {}, "", false},
        {"a terminal that gives a start of image, then Ctrl+D", Input::terminal, soi_line, "", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        if (!c.escape_read)
            for (const std::string& text : reference_decode(c.bytes).messages) message += text + "\n";
        ASSERT_EQ(message.empty(), c.escape_read) << message;
        TempDir dir;
        const Source source(c.input, dir, c.bytes);
        const ViewerRun run = run_viewer(dir, {"-m112", source.name()},
                                         {{"MORVANE_CARD", write_test_card(dir)}, {"MORVANE_KEYS", c.keys}}, 20.0);
        if (run.result.timed_out) {
            ADD_FAILURE() << "the program did not end";
            continue;
        }
        EXPECT_EQ(run.result.exit_code, 255);
        EXPECT_EQ(run.result.err, message);
        const long graphics = find_line(run.log, vbe_set_line(0x112));
        ASSERT_GE(graphics, 0) << "graphics was never entered";
        const long escape = find_line(run.log, "KEY 27");
        EXPECT_EQ(escape >= 0, c.escape_read);
        EXPECT_EQ(count_lines(run.log, "KEY "), c.escape_read ? 1 : 0);
        EXPECT_GE(find_text_restore(run.log, graphics), 0) << "text mode was not restored";
    }
}

}  // namespace
