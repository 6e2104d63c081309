// A picture from a pipe, a FIFO or a process substitution is shown exactly
// as the same bytes from a file: nothing may seek, and the bytes the header
// probe read come back to the decoder ahead of the rest. Devices that give
// endless bytes end as before.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/exif_block.h"
#include "support/viewer.h"

using namespace support;

namespace {

enum class Way { file, fifo, pipe };

const char* way_name(Way way)
{
    switch (way) {
    case Way::file: return "a file";
    case Way::fifo: return "a FIFO";
    case Way::pipe: return "a pipe";
    }
    return "";
}

// Writes `bytes` into a FIFO or a pipe from a thread of its own, a few
// hundred bytes at a time, while the viewer reads the other end.
class Feeder {
public:
    Feeder(Way way, const TempDir& dir, const std::vector<uint8_t>& bytes) : bytes_(bytes)
    {
        if (way == Way::file) {
            name_ = dir.file("picture.jpg");
            write_file(name_, bytes);
        } else if (way == Way::fifo) {
            name_ = dir.file("picture.fifo");
            if (mkfifo(name_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
            thread_ = std::thread([this] { feed(open_fifo_writer()); });
        } else {
            // Only the reading end reaches the viewer, as /dev/fd/N, the way
            // a shell hands over <(command).
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
            reader_ = ends[0];
            fcntl(reader_, F_SETFD, 0);
            name_ = "/dev/fd/" + std::to_string(reader_);
            thread_ = std::thread([this, writer = ends[1]] { feed(writer); });
        }
    }
    ~Feeder()
    {
        if (thread_.joinable()) thread_.join();
        if (reader_ >= 0) close(reader_);
    }
    const std::string& name() const { return name_; }

private:
    // The viewer opens its end without waiting for a writer; until it has,
    // a writer's open without waiting fails, so it is tried again.
    int open_fifo_writer() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const int fd = open(name_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                fcntl(fd, F_SETFL, 0);
                return fd;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }
    void feed(int fd) const
    {
        if (fd < 0) return;
        for (size_t at = 0; at < bytes_.size();) {
            const size_t n = std::min<size_t>(300, bytes_.size() - at);
            const ssize_t put = write(fd, bytes_.data() + at, n);
            if (put <= 0) break;
            at += static_cast<size_t>(put);
        }
        close(fd);
    }

    std::vector<uint8_t> bytes_;
    std::string name_;
    int reader_ = -1;
    std::thread thread_;
};

// What a run left behind, read before its directory goes.
struct Shown {
    RunResult result;
    std::vector<std::string> log;
    std::vector<RgbImage> screens;  // at each key read, then the final one
    bool has_final = false;
};

Shown run_from(Way way, const std::vector<uint8_t>& bytes, const std::vector<std::string>& options,
               const std::string& keys)
{
    TempDir dir;
    Feeder feeder(way, dir, bytes);
    std::vector<std::string> args = options;
    args.push_back(feeder.name());
    const ViewerRun run = run_viewer(dir, args, {{"MORVANE_CARD", write_test_card(dir)}, {"MORVANE_KEYS", keys}});
    Shown shown{run.result, run.log, {}, run.has_final};
    for (const std::string& path : run.snapshots) shown.screens.push_back(read_png(path));
    if (run.has_final) shown.screens.push_back(run.final_screen);
    return shown;
}

TEST(StreamInput, PipesAndFifosShowWhatTheFileShows)
{
    const std::vector<uint8_t> photo = encode_jpeg(make_photo(120, 90, 21));
    const std::vector<uint8_t> cut(photo.begin(), photo.begin() + static_cast<long>(photo.size() * 3 / 5));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> options;
        std::string keys;
        int exit_code;
    };
    const Case cases[] = {
        {"a photo, turned and fitted", photo, {"-m112"}, "9 r q", 0},
        {"behind a 128-byte header", with_header(photo), {"-m101"}, "9 q", 0},
        {"a short picture", encode_jpeg(make_photo(20, 12, 3)), {"-m111"}, "q", 0},
        {"cut short", cut, {"-m112"}, "q", 2},
        // The Exif block is read before the first scan, from the stream as it comes.
        {"a photo held upright, -a", with_app1(photo, orientation_payload(6)), {"-a", "-m112"}, "r 9 q", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown from_file = run_from(Way::file, c.bytes, c.options, c.keys);
        ASSERT_EQ(from_file.result.exit_code, c.exit_code) << from_file.result.err;
        ASSERT_TRUE(from_file.has_final);
        const std::vector<RgbImage>& expected = from_file.screens;
        for (const Way way : {Way::fifo, Way::pipe}) {
            SCOPED_TRACE(way_name(way));
            const Shown run = run_from(way, c.bytes, c.options, c.keys);
            EXPECT_EQ(run.result.exit_code, c.exit_code);
            EXPECT_EQ(run.result.err, from_file.result.err);
            const std::vector<RgbImage>& shown = run.screens;
            ASSERT_EQ(shown.size(), expected.size());
            for (size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(same_image(expected[i], shown[i])) << "screen " << i;
        }
    }
}

// The file's own decode, so that the file run above is not only compared
// with itself: a header in front, through a pipe, shows the plain stream.
TEST(StreamInput, AHeaderInAPipeIsSkipped)
{
    const std::vector<uint8_t> photo = encode_jpeg(make_photo(64, 40, 8));
    const Shown run = run_from(Way::pipe, with_header(photo), {"-!", "-m112"}, "");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    ASSERT_TRUE(run.has_final);
    EXPECT_TRUE(same_image(model_screen(reference_decode(photo), test_mode(0x112)), run.screens.back()));
}

// Endless devices are read like any other stream: the first bytes say what
// they are not.
TEST(StreamInput, EndlessDevicesAreNoPictures)
{
    struct Case {
        const char* device;
        const char* message_start;
    };
    const Case cases[] = {{"/dev/zero", "Not a JPEG file: starts with 0x00 0x00"}, {"/dev/urandom", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        TempDir dir;
        const ViewerRun run = run_viewer(dir, {"-!", "-m112", c.device}, {{"MORVANE_CARD", write_test_card(dir)}});
        EXPECT_EQ(run.result.exit_code, 255);
        const std::vector<std::string> lines = split_lines(run.result.err);
        ASSERT_EQ(lines.size(), 1u) << run.result.err;
        EXPECT_EQ(lines[0].rfind(c.message_start, 0), 0u) << lines[0];
        EXPECT_GE(find_text_restore(run.log), 0) << "text mode was not restored";
    }
}

}  // namespace
