// The picture file and the decoder's source on it: the header probe reads
// without seeking and hands what it read back ahead of the rest, from a
// plain file and from a pipe that delivers a few bytes at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <jerror.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/file_source.h"
#include "app/program.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "vesa/messages.h"

namespace {

// Named after this process, so that two runs of the suite at the same time
// (two build trees on one machine) never write each other's files.
std::string temp_path(const char* name) {
    return testing::TempDir() + "morvane_app_" + std::to_string(getpid()) + "_" + name;
}

// The end-of-file warning is expected here and must not reach the error stream; num_warnings and
// msg_code are still kept without the printing.
void no_output(j_common_ptr) {}

// Everything the source hands the library up to the end of the stream, and
// whether it ended with the library's end-of-file warning.
struct Delivered {
    std::string bytes;
    bool end_warned = false;
};

// Plays the library's part by hand: init_source once, then fill_input_buffer until the warning. No
// header is parsed, so any bytes will do as a stream. The picture file must be open and probed
// before the call.
Delivered delivered_from_source() {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    err.output_message = no_output;
    jpeg_create_decompress(&cinfo);
    attach_file_source(&cinfo);
    (*cinfo.src->init_source)(&cinfo);
    Delivered out;
    // The warning is the normal way out. The size limit only stops a source that never reports its
    // end; the longest case has 9000 bytes, far below it.
    while (err.num_warnings == 0 && out.bytes.size() < 100000) {
        (*cinfo.src->fill_input_buffer)(&cinfo);
        out.bytes.append(reinterpret_cast<const char*>(cinfo.src->next_input_byte), cinfo.src->bytes_in_buffer);
    }
    out.end_warned = err.num_warnings == 1 && err.msg_code == JWRN_JPEG_EOF;
    // The warning comes with an end-of-image marker of the source's own.
    if (out.end_warned && out.bytes.size() >= 2) out.bytes.resize(out.bytes.size() - 2);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

struct ProbeCase {
    const char* name;
    size_t length;
    long tag_at;  // where "JFIF" is written, or -1
    size_t expected_start;
};

TEST(FileSource, HandsBackTheStreamFromWhereTheHeaderProbeFoundIt) {
    const ProbeCase cases[] = {
        {"header in front of a JFIF stream", 2000, 134, 128},
        {"exactly 138 bytes with the tag at 134", 138, 134, 128},
        {"plain JFIF stream", 2000, 6, 0},
        {"no tag at all", 9000, -1, 0},
        {"short file", 100, 6, 0},
        {"137 bytes: the tag cannot be complete", 137, 134, 0},
        {"tag one byte late", 2000, 135, 0},
    };
    pc::boot(pc::Config{});
    reset_program();
    for (const bool from_pipe : {false, true}) {
        for (const ProbeCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (from_pipe ? ", from a pipe" : ", from a file"));
            std::string bytes(c.length, '\0');
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
            if (c.tag_at >= 0) bytes.replace(static_cast<size_t>(c.tag_at), 4, "JFIF");
            bytes.resize(c.length);
            std::string name;
            std::thread writer;
            int ends[2] = {-1, -1};
            if (from_pipe) {
                ASSERT_EQ(pipe(ends), 0);
                name = "/dev/fd/" + std::to_string(ends[0]);
                // A few bytes at a time: the probe must gather its 144.
                writer = std::thread([&bytes, fd = ends[1]] {
                    for (size_t at = 0; at < bytes.size(); at += 13) {
                        const size_t n = std::min<size_t>(13, bytes.size() - at);
                        if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
                        if (at < 200) usleep(500);
                    }
                    close(fd);
                });
            } else {
                name = temp_path("probe.jpg");
                std::ofstream(name, std::ios::binary) << bytes;
            }
            const uint64_t heap_before = pc::heap_in_use();
            open_picture_file(name.c_str());
            probe_file_header();
            EXPECT_EQ(heap_before, pc::heap_in_use()) << "the probe buffer was not released";
            const Delivered got = delivered_from_source();
            if (writer.joinable()) writer.join();
            close(picture_file.handle);
            if (from_pipe) close(ends[0]);
            EXPECT_TRUE(got.end_warned);
            const std::string expected = bytes.substr(c.expected_start);
            EXPECT_EQ(got.bytes.size(), expected.size());
            EXPECT_TRUE(got.bytes == expected) << "other bytes than the stream's";
        }
    }
    std::remove(temp_path("probe.jpg").c_str());
}

// The window's title names the picture the program opened, as it was given;
// a boot starts without one.
TEST(FileSource, TheOpenedNameGoesToThePcForTheWindowTitle) {
    const std::string path = temp_path("titled.jpg");
    std::ofstream(path, std::ios::binary) << "x";
    pc::boot(pc::Config{});
    reset_program();
    EXPECT_EQ(pc::picture_name(), "");
    open_picture_file(path.c_str());
    EXPECT_EQ(pc::picture_name(), path);
    close(picture_file.handle);
    pc::boot(pc::Config{});
    EXPECT_EQ(pc::picture_name(), "");
    std::remove(path.c_str());
}

TEST(FileSourceDeathTest, AnEmptyFileIsTheLibrarysEmptyInput) {
    const std::string path = temp_path("empty.jpg");
    std::ofstream(path, std::ios::binary).flush();
    EXPECT_EXIT(
        {
            pc::boot(pc::Config{});
            open_picture_file(path.c_str());
            probe_file_header();
            jpeg_decompress_struct cinfo;
            jpeg_error_mgr err;
            cinfo.err = jpeg_std_error(&err);
            err.error_exit = [](j_common_ptr c) { std::exit(c->err->msg_code == JERR_INPUT_EMPTY ? 7 : 8); };
            jpeg_create_decompress(&cinfo);
            attach_file_source(&cinfo);
            (*cinfo.src->init_source)(&cinfo);
            (*cinfo.src->fill_input_buffer)(&cinfo);
        },
        testing::ExitedWithCode(7), "");
    std::remove(path.c_str());
}

TEST(FileSourceDeathTest, NoProbeBufferEndsWithJ1) {
    const std::string path = temp_path("probe_j1.jpg");
    std::ofstream(path, std::ios::binary) << std::string(200, 'x');
    EXPECT_EXIT(
        {
            pc::Config config;
            config.fail_sites = {"J-1"};
            pc::boot(config);
            std::atexit(print_held_messages);
            open_picture_file(path.c_str());
            probe_file_header();
        },
        testing::ExitedWithCode(1),
        testing::Matcher<const std::string&>(std::string("Insufficient memory (case J-1)\n")));
    std::remove(path.c_str());
}

}  // namespace

// A stop signal as the decoder reads a file at hand: before the decoder's
// first read (the signal came while graphics was entered) it is told as an
// interrupted read; once the decoder has read, the file never makes it wait,
// and the signal ends the run as the keyboard's Esc, with no word, whether
// a key test or a read of the decoder sees it first.
TEST(FileSourceDeathTest, AStopSignalAtAReadOfAFileAtHand) {
    const std::string path = temp_path("stopped.jpg");
    std::ofstream(path, std::ios::binary) << std::string(20000, 'x');
    struct Case {
        const char* name;
        int reads_before;  // the decoder's reads before the signal
        std::string err;
    };
    const Case cases[] = {
        {"before the decoder's first read", 0, "interrupted while reading " + path + "\n"},
        {"after it", 1, ""},
        {"after a few", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                pc::boot(pc::Config{});
                pc::install_interrupt_handlers();
                std::atexit(print_held_messages);
                open_picture_file(path.c_str());
                probe_file_header();
                jpeg_decompress_struct cinfo;
                jpeg_error_mgr err;
                cinfo.err = jpeg_std_error(&err);
                jpeg_create_decompress(&cinfo);
                attach_file_source(&cinfo);
                (*cinfo.src->init_source)(&cinfo);
                (*cinfo.src->fill_input_buffer)(&cinfo);  // the probe's bytes, read before graphics
                for (int i = 0; i < c.reads_before; ++i) (*cinfo.src->fill_input_buffer)(&cinfo);
                raise(SIGTERM);
                (*cinfo.src->fill_input_buffer)(&cinfo);
                std::_Exit(7);
            },
            testing::ExitedWithCode(255), testing::Matcher<const std::string&>(c.err));
    }
    std::remove(path.c_str());
}
